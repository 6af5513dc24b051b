// The editor's Start-menu shortcut, made and read through the shell's own
// link object, and the user's known folders it names.
#include "kelvo.h"
#include "text_util.h"

#include <objidl.h>
#include <shlobj.h>

namespace {

// Defined here rather than taken from the uuid library, so nothing more is linked.
const GUID FOLDER_PROGRAMS = {0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
const GUID FOLDER_DOCUMENTS = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const CLSID SHELL_LINK = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID SHELL_LINK_W = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID PERSIST_FILE = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

const wchar_t LINK_NAME[] = L"\\KelvoIDE.lnk";

typedef HRESULT(WINAPI* co_init_fn)(void*, DWORD);
typedef void(WINAPI* co_uninit_fn)();
typedef HRESULT(WINAPI* co_create_fn)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
typedef void(WINAPI* co_free_fn)(void*);

// The COM library, loaded only while a shortcut is made or read, with an
// apartment for this thread when it has none yet.
struct com_session {
    HMODULE ole;
    co_uninit_fn uninit;
    co_create_fn create;
    co_free_fn free_block;
    bool entered;
    com_session() : ole(load_system_library(L"ole32.dll")), uninit(NULL), create(NULL),
                    free_block(NULL), entered(false) {
        co_init_fn init = NULL;
        if (!ole || !bind_proc(ole, init, "CoInitializeEx") || !bind_proc(ole, uninit, "CoUninitialize"))
            return;
        bind_proc(ole, free_block, "CoTaskMemFree");
        // RPC_E_CHANGED_MODE: the thread's apartment is already there and usable.
        HRESULT hr = init(NULL, COINIT_APARTMENTTHREADED);
        entered = SUCCEEDED(hr);
        if (entered || hr == RPC_E_CHANGED_MODE) bind_proc(ole, create, "CoCreateInstance");
    }
    ~com_session() {
        if (entered) uninit();
        if (ole) FreeLibrary(ole);
    }
    // A new shell link object with its file interface; 0 when there is none.
    int new_link(IShellLinkW** link, IPersistFile** file) {
        *link = NULL;
        *file = NULL;
        if (!create || FAILED(create(SHELL_LINK, NULL, CLSCTX_INPROC_SERVER, SHELL_LINK_W,
                                     reinterpret_cast<void**>(link))))
            return 0;
        if (SUCCEEDED((*link)->QueryInterface(PERSIST_FILE, reinterpret_cast<void**>(file)))) return 1;
        (*link)->Release();
        *link = NULL;
        return 0;
    }
};

// The folder's path into out (260 characters); 0 when it is unknown or longer.
int known_folder(const GUID& id, DWORD flags, wchar_t* out, co_free_fn free_block) {
    out[0] = 0;
    wchar_t* path = NULL;
    int ok = SUCCEEDED(SHGetKnownFolderPath(id, flags, NULL, &path)) && path && wcopy(out, 260, path);
    if (path && free_block) free_block(path);
    return ok;
}

int link_path(wchar_t* out, co_free_fn free_block, DWORD flags) {
    return known_folder(FOLDER_PROGRAMS, flags, out, free_block) && wappend(out, 260, LINK_NAME);
}

}  // namespace

int documents_folder(wchar_t* out) {
    // Only the task allocator is needed here, not an apartment.
    HMODULE ole = load_system_library(L"ole32.dll");
    co_free_fn free_block = NULL;
    if (ole) bind_proc(ole, free_block, "CoTaskMemFree");
    int ok = known_folder(FOLDER_DOCUMENTS, 0, out, free_block);
    if (ole) FreeLibrary(ole);
    return ok;
}

int create_shortcut(const wchar_t* editor) {
    com_session com;
    wchar_t link_file[260], documents[260];
    if (!link_path(link_file, com.free_block, KF_FLAG_CREATE)) return 0;
    if (!known_folder(FOLDER_DOCUMENTS, 0, documents, com.free_block)) documents[0] = 0;
    IShellLinkW* link;
    IPersistFile* file;
    if (!com.new_link(&link, &file)) return 0;
    int ok = SUCCEEDED(link->SetPath(editor)) && SUCCEEDED(link->SetIconLocation(editor, 0)) &&
             SUCCEEDED(link->SetDescription(L"Редактор мови Келво")) &&
             SUCCEEDED(link->SetWorkingDirectory(documents)) && SUCCEEDED(file->Save(link_file, TRUE));
    file->Release();
    link->Release();
    return ok;
}

void remove_shortcut(const wchar_t* dir) {
    com_session com;
    wchar_t link_file[260], target[260], inside[262];
    if (!link_path(link_file, com.free_block, 0)) return;
    if (GetFileAttributesW(link_file) == INVALID_FILE_ATTRIBUTES) return;
    // Only a shortcut into this installation is ours; one the user pointed
    // elsewhere (a sibling "Kelvo-old" included) stays.
    if (!wcopy(inside, 262, dir)) return;
    size_t n = wlen(inside);
    if ((n == 0 || inside[n - 1] != L'\\') && !wappend(inside, 262, L"\\")) return;
    n = wlen(inside);
    IShellLinkW* link;
    IPersistFile* file;
    if (!com.new_link(&link, &file)) return;
    int ours = SUCCEEDED(file->Load(link_file, STGM_READ)) &&
               link->GetPath(target, 260, NULL, 0) == S_OK && wlen(target) > n &&
               CompareStringOrdinal(target, static_cast<int>(n), inside, static_cast<int>(n), TRUE) ==
                   CSTR_EQUAL;
    file->Release();
    link->Release();
    if (ours) DeleteFileW(link_file);
}
