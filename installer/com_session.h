// A COM session of the program's own: the library is loaded only while
// something needs it, so the start and the headless switches never pay for it.
#pragma once
#include "kelvo.h"

#include <objbase.h>

// The COM library, loaded from the system directory only while it is needed
// (a shortcut, the folder dialog), with an apartment for this thread when it
// has none yet; everything is given back when the session ends.
struct com_session {
    typedef HRESULT(WINAPI* init_fn)(void*, DWORD);
    typedef void(WINAPI* uninit_fn)();
    typedef HRESULT(WINAPI* create_fn)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
    typedef void(WINAPI* free_fn)(void*);
    HMODULE ole;
    uninit_fn uninit;
    create_fn create;  // NULL when no apartment could be had
    free_fn free_block;
    bool entered;
    com_session() : ole(load_system_library(L"ole32.dll")), uninit(NULL), create(NULL),
                    free_block(NULL), entered(false) {
        init_fn init = NULL;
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
    // Frees a block the shell handed over (a path, an item list).
    void free(void* block) {
        if (block && free_block) free_block(block);
    }
};
