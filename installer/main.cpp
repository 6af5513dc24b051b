// Process entry: default install directory, the four switches, the window.
#include "kelvo.h"
#include "install_turn.h"
#include "text_util.h"

#include <shellapi.h>

wchar_t APP_DIR[260];
#define KELVO_VERSION "2.15"
const wchar_t CUR_VER[] = L"" KELVO_VERSION;
ver_entry ver_urls[16];
int ver_count = 0;

// Where Kelvo is installed, as its entry records it; else LOCALAPPDATA + "\"
// (unless it ends in one) + "Kelvo"; a value that is absent, empty, or too
// long for that to fit falls back to the public profile.
static void set_default_dir() {
    if (recorded_install_dir(APP_DIR)) return;
    wchar_t env[260];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", env, 260);
    bool ok = n >= 1 && n <= 259;
    if (ok) {
        bool has_slash = env[n - 1] == L'\\';
        ok = n + (has_slash ? 0 : 1) + 5 <= 259;
    }
    wcopy(APP_DIR, 260, ok ? env : L"C:\\Users\\Public");
    size_t len = wlen(APP_DIR);
    if (len && APP_DIR[len - 1] != L'\\') wappend(APP_DIR, 260, L"\\");
    wappend(APP_DIR, 260, L"Kelvo");
}

// Console lines go out as exact bytes: no code page guess, no CR before LF.
static void write_out(const char* bytes, int count, DWORD which = STD_OUTPUT_HANDLE) {
    HANDLE out = GetStdHandle(which);
    if (out == NULL || out == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    while (count > 0 && WriteFile(out, bytes, static_cast<DWORD>(count), &done, NULL) && done > 0) {
        bytes += done;
        count -= static_cast<int>(done);
    }
}

static const char VERSION_LINE[] = "Kelvo Setup v" KELVO_VERSION "\n";

static void print_path() {
    char utf8[260 * 3 + 2];
    int n = WideCharToMultiByte(CP_UTF8, 0, APP_DIR, -1, utf8, 260 * 3, NULL, NULL);
    if (n <= 0) n = 1;     // nothing convertible: print the line break alone
    utf8[n - 1] = '\n';    // replaces the terminator
    write_out(utf8, n);
}

static const char NO_WINDOW[] =
    "kelvo-setup: the setup window cannot be created here (no display?); use --install or "
    "--uninstall, or a virtual display (xvfb-run)\n";

static int run_window() {
    if (activate_running_window()) return 0;
    HWND hwnd = create_main_window(GetModuleHandleW(NULL));
    if (!hwnd) {
        write_out(NO_WINDOW, static_cast<int>(sizeof NO_WINDOW - 1), STD_ERROR_HANDLE);
        return 1;
    }
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        // Tab, Enter, Esc and Space as in a dialog box.
        note_input(&msg);
        if (IsDialogMessageW(hwnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int wmain() {
    // Before anything can load a library: every later load, ours or one a
    // system library makes on our behalf, searches the system directory only,
    // never the folder this program was started from (often Downloads).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    set_default_dir();
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 1;  // cannot tell what was asked for: do nothing
    if (argc >= 2) {
        static const wchar_t* const SWITCHES[4] = {L"--install", L"--uninstall", L"--version",
                                                   L"--path"};
        int which = 0;
        while (which < 4 && !wsame(argv[1], SWITCHES[which])) ++which;
        LocalFree(argv);
        if (which == 2) write_out(VERSION_LINE, static_cast<int>(sizeof VERSION_LINE - 1));
        if (which == 3) print_path();
        if (which >= 2) return which == 4;  // 1 for anything unrecognised
        install_turn turn;
        return turn.held && (which == 0 ? do_install(true, 0) : do_uninstall()) ? 0 : 1;
    }
    LocalFree(argv);
    return run_window();
}
