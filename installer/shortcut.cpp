// The editor's Start-menu shortcut, made and read through the shell's own
// link object, and the user's known folders it names.
#include "kelvo.h"
#include "com_session.h"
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

// A new shell link object with its file interface; 0 when there is none.
int new_link(com_session& com, IShellLinkW** link, IPersistFile** file) {
    *link = NULL;
    *file = NULL;
    if (!com.create || FAILED(com.create(SHELL_LINK, NULL, CLSCTX_INPROC_SERVER, SHELL_LINK_W,
                                         reinterpret_cast<void**>(link))))
        return 0;
    if (SUCCEEDED((*link)->QueryInterface(PERSIST_FILE, reinterpret_cast<void**>(file)))) return 1;
    (*link)->Release();
    *link = NULL;
    return 0;
}

// The folder's path into out (260 characters); 0 when it is unknown or longer.
int known_folder(com_session& com, const GUID& id, DWORD flags, wchar_t* out) {
    out[0] = 0;
    wchar_t* path = NULL;
    int ok = SUCCEEDED(SHGetKnownFolderPath(id, flags, NULL, &path)) && path && wcopy(out, 260, path);
    com.free(path);
    return ok;
}

int link_path(com_session& com, wchar_t* out, DWORD flags) {
    return known_folder(com, FOLDER_PROGRAMS, flags, out) && wappend(out, 260, LINK_NAME);
}

}  // namespace

int documents_folder(wchar_t* out) {
    com_session com;
    return known_folder(com, FOLDER_DOCUMENTS, 0, out);
}

int create_shortcut(const wchar_t* editor) {
    com_session com;
    wchar_t link_file[260], documents[260];
    if (!link_path(com, link_file, KF_FLAG_CREATE)) return 0;
    known_folder(com, FOLDER_DOCUMENTS, 0, documents);  // none: no working directory
    IShellLinkW* link;
    IPersistFile* file;
    if (!new_link(com, &link, &file)) return 0;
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
    if (!link_path(com, link_file, 0)) return;
    if (GetFileAttributesW(link_file) == INVALID_FILE_ATTRIBUTES) return;
    // Only a shortcut into this installation is ours; one the user pointed
    // elsewhere (a sibling "Kelvo-old" included) stays.
    if (!wcopy(inside, 262, dir)) return;
    size_t n = wlen(inside);
    if ((n == 0 || inside[n - 1] != L'\\') && !wappend(inside, 262, L"\\")) return;
    n = wlen(inside);
    IShellLinkW* link;
    IPersistFile* file;
    if (!new_link(com, &link, &file)) return;
    int ours = SUCCEEDED(file->Load(link_file, STGM_READ)) &&
               link->GetPath(target, 260, NULL, 0) == S_OK && wlen(target) > n &&
               CompareStringOrdinal(target, static_cast<int>(n), inside, static_cast<int>(n), TRUE) ==
                   CSTR_EQUAL;
    file->Release();
    link->Release();
    if (ours) DeleteFileW(link_file);
}
