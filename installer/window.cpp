// Setup window: the three-page wizard, its controls and its commands. What
// it draws, and how, is painting.cpp's.
#include "kelvo.h"
#include "com_session.h"
#include "bg_motion.h"
#include "install_turn.h"
#include "painting.h"
#include "text_util.h"

#include <shlobj.h>

int g_page = 0;
int g_anim = 0;
wchar_t statusTxt[512];

static HWND hMain, hPath, hChkPath, hCombo;
// The two captions belong to the options page and are shown only there.
static HWND hCapDir, hCapVer;
// The welcome and result texts, held by windows of their own so that screen
// readers find them; what they show is painted with the page.
static HWND hWelcome, hResult;

// What the window is waiting for, if anything. While it waits it goes on
// painting and ticking; commands that reach it meanwhile are run once the
// release list is in, and dropped during an install or uninstall.
enum { WAIT_NONE, WAIT_LIST, WAIT_ACTION };
static int g_wait = WAIT_NONE;
static bool g_list_asked;
static int g_deferred;  // commands queued to run after the release list, in order
static const UINT WM_LOAD_LIST = WM_APP + 1;
static const UINT WM_DEFERRED_COMMAND = WM_APP + 2;
// The control that gets the focus back when the window is activated again.
static HWND hFocus;

// Every child with its rectangle in 96-DPI units, to lay it out again when
// the DPI changes.
static struct {
    HWND w;
    int x, y, cx, cy;
} placed[15];
static int placed_count = 0;

static const int ids[8] = {ID_NEXT,   ID_BACK,      ID_CLOSE,  ID_INSTALL,
                           ID_UPDATE, ID_UNINSTALL, ID_BROWSE, ID_OPEN};

// The result page offers the editor only after this window installed it.
static bool g_editor_installed = false;
wchar_t g_installed_line[96];

// The page's primary command: Enter runs it when no command button has the
// focus, and its button takes the focus when the page is shown.
static int primary_id(int page) {
    return page == 0 ? ID_NEXT : page == 1 ? ID_INSTALL : ID_CLOSE;
}

// Owner-drawn buttons, in creation order. Update has a place of its own above
// Install, so no two buttons of the options page cover each other.
static const struct {
    int id;
    const wchar_t* text;
    int x, y, w, h;
} BUTTONS[7] = {
    {ID_NEXT, L"Далі →", 24, 350, 136, 44},
    {ID_BACK, L"← Назад", 24, 350, 136, 44},
    {ID_CLOSE, L"Закрити", 168, 350, 136, 44},
    {ID_INSTALL, L"Встановити", 168, 350, 148, 44},
    {ID_UPDATE, L"Оновити", 168, 290, 148, 44},
    {ID_UNINSTALL, L"Видалити", 326, 350, 120, 44},
    {ID_OPEN, L"Відкрити KelvoIDE", 312, 350, 144, 44},  // after Close: Tab goes Close, Open, Close
};

// Pages on which each command button shows: bit n set = shown on page n.
static int button_pages(int id) {
    switch (id) {
    case ID_NEXT: return 1;
    case ID_CLOSE: return 4;
    case ID_UNINSTALL: return 1 | 2;
    case ID_OPEN: return g_editor_installed ? 4 : 0;
    default: return 2;  // Back, Install, Update, Browse
    }
}

static const wchar_t OK_HEAD[] = L"✓  Встановлення завершено!\n\nКаталог:    ";
static const wchar_t OK_TAIL[] =
    L"\nФайли:      kelvo.exe + KelvoIDE.exe\n\nЗапуск:     kelvo файл.kelvo\n"
    L"Компіляція: kelvo --compile файл.kelvo\nОновлення:  kelvo --update\n"
    L"Середовище: запустіть KelvoIDE.exe";
static const wchar_t FAIL_TEXT[] =
    L"✗  Помилка встановлення.\nПеревірте інтернет або оберіть вбудовану версію.";
static const wchar_t UNINSTALL_TEXT[] =
    L"✓  Видалення завершено.\n\nКелво прибрано повністю: файли, PATH, асоціація.";
// A program still running keeps its file: say so rather than claim success.
static const wchar_t NOT_FINISHED[] =
    L"✗  Видалення не завершено.\nЗакрийте kelvo та KelvoIDE і повторіть видалення.";
// The longest directory (259 characters) always fits into the success text.
static_assert(sizeof OK_HEAD / sizeof(wchar_t) - 1 + 259 + sizeof OK_TAIL / sizeof(wchar_t) <=
                  sizeof statusTxt / sizeof(wchar_t),
              "success text must hold any install directory");

static void show_if(HWND w, bool shown) {
    if (w) ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
}

// Everything the window shows is composed again, the text children with it.
static void repaint_all() {
    repaint(NULL);
    if (hWelcome) InvalidateRect(hWelcome, NULL, FALSE);
    if (hResult) InvalidateRect(hResult, NULL, FALSE);
}

// What the entry says is installed, so that Install is seen to add Kelvo or
// to replace a release; no line without an entry.
static void read_installed_line() {
    g_installed_line[0] = 0;
    wchar_t version[64];
    int known = recorded_version(version, 64);
    if (known < 0) return;
    wcopy(g_installed_line, 96, L"Зараз встановлено: ");
    wappend(g_installed_line, 96, known ? version : L"невідома версія");
}

void set_page(int page) {
    g_page = page;
    if (page == 1) read_installed_line();
    repaint_all();
    if (hResult && page == 2) SetWindowTextW(hResult, result_text());
    show_if(hWelcome, page == 0);
    show_if(hResult, page == 2);
    // A screen reader reads the result out as the page appears.
    if (hResult && page == 2) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hResult, OBJID_CLIENT, CHILDID_SELF);
    show_if(hPath, page == 1);
    show_if(hChkPath, page == 1);
    show_if(hCombo, page == 1);
    show_if(hCapDir, page == 1);
    show_if(hCapVer, page == 1);
    for (int id : ids) {
        HWND child = hMain ? GetDlgItem(hMain, id) : NULL;
        show_if(child, (button_pages(id) >> page & 1) != 0);
    }
    // The page's primary button takes the focus; an inactive window gives it
    // when it is activated.
    hFocus = hMain ? GetDlgItem(hMain, primary_id(page)) : NULL;
    if (hFocus && GetActiveWindow() == hMain) SetFocus(hFocus);
    if (hMain) UpdateWindow(hMain);
}

// A non-empty directory edit is the directory the user means; an empty one
// leaves APP_DIR as it was.
static void take_directory() {
    wchar_t typed[260];
    typed[0] = 0;
    if (hPath) GetWindowTextW(hPath, typed, 260);
    typed[259] = 0;
    if (typed[0]) wcopy(APP_DIR, 260, typed);
}

static void show_result(const wchar_t* head, const wchar_t* dir, const wchar_t* tail) {
    wcopy(statusTxt, 512, head);
    if (dir) wappend(statusTxt, 512, dir);
    if (tail) wappend(statusTxt, 512, tail);
    set_page(2);
}

// Clicks and keys given while an install or uninstall ran were meant for a
// window that no longer shows the same page: none of them may act now.
static void discard_input() {
    static const UINT RANGES[6] = {WM_KEYFIRST,    WM_KEYLAST,        WM_MOUSEFIRST,
                                   WM_MOUSELAST,   WM_NCMOUSEMOVE,    WM_NCXBUTTONDBLCLK};
    MSG msg;
    for (int i = 0; i < 6; i += 2)
        while (PeekMessageW(&msg, NULL, RANGES[i], RANGES[i + 1], PM_REMOVE)) {}
}

static void install_action() {
    take_directory();
    bool patch = hChkPath && SendMessageW(hChkPath, BM_GETCHECK, 0, 0) == BST_CHECKED;
    int choice = hCombo ? static_cast<int>(SendMessageW(hCombo, CB_GETCURSEL, 0, 0)) : 0;
    if (choice < 0) choice = 0;
    g_wait = WAIT_ACTION;
    // Waits, painting and ticking, while another install or uninstall runs.
    HANDLE turn = take_install_turn();
    int ok = turn && do_install(patch, choice);
    give_install_turn(turn);
    g_wait = WAIT_NONE;
    discard_input();
    g_editor_installed = ok != 0;
    if (ok)
        show_result(OK_HEAD, APP_DIR, OK_TAIL);
    else
        show_result(FAIL_TEXT, NULL, NULL);
}

static void uninstall_action() {
    take_directory();
    g_wait = WAIT_ACTION;
    HANDLE turn = take_install_turn();
    int complete = turn && do_uninstall();
    give_install_turn(turn);
    g_wait = WAIT_NONE;
    discard_input();
    g_editor_installed = false;
    show_result(complete ? UNINSTALL_TEXT : NOT_FINISHED, NULL, NULL);
}

// The release list is fetched once the window has been painted, so a slow
// or silent host never keeps the window from appearing. The version list is
// disabled until then.
static void load_version_list() {
    g_wait = WAIT_LIST;
    load_releases();
    g_wait = WAIT_NONE;
    if (!hCombo) return;
    for (int k = 0; k < ver_count && k < 16; ++k)
        SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ver_urls[k].tag));
    SendMessageW(hCombo, CB_SETCURSEL, 2, 0);
    EnableWindow(hCombo, TRUE);
}

// The COM library is loaded only when the folder dialog is asked for, so the
// window's start does not pay for it; the new-style dialog wants its apartment.
static void browse_action() {
    com_session com;
    BROWSEINFOW bi = {};
    bi.hwndOwner = hMain;
    bi.lpszTitle = L"Оберіть каталог для встановлення Келва";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    wchar_t path[MAX_PATH];
    if (pidl && SHGetPathFromIDListW(pidl, path) && hPath) SetWindowTextW(hPath, path);
    com.free(pidl);
}

// Starts the installed editor with this program's own rights, in the user's
// Documents, and closes the setup; if it cannot start, the page stays as it is.
static void open_editor_action() {
    wchar_t editor[260], line[264], documents[260];
    if (!program_path(editor, L"KelvoIDE.exe")) return;
    wcopy(line, 264, L"\"");
    wappend(line, 264, editor);
    wappend(line, 264, L"\"");
    const wchar_t* folder = documents_folder(documents) ? documents : NULL;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(editor, line, NULL, NULL, FALSE, 0, NULL, folder, &si, &pi);
    // Wine under load fails a start now and then with this error; once more is enough.
    if (!started && GetLastError() == ERROR_INTERNAL_ERROR)
        started = CreateProcessW(editor, line, NULL, NULL, FALSE, 0, NULL, folder, &si, &pi);
    if (!started) return;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (hMain) DestroyWindow(hMain);
}

static void run_command(int id) {
    switch (id) {
    case ID_NEXT: set_page(1); break;
    case ID_BACK: set_page(0); break;
    case ID_CLOSE: if (hMain) DestroyWindow(hMain); break;
    case ID_INSTALL:
    case ID_UPDATE: install_action(); break;
    case ID_UNINSTALL: uninstall_action(); break;
    case ID_BROWSE: browse_action(); break;
    case ID_OPEN: open_editor_action(); break;
    }
}

static void command(int id) {
    // A command runs only from the page that shows its button, so nothing
    // queued behind an install can start another one.
    if (g_wait == WAIT_NONE && (button_pages(id) >> g_page & 1)) run_command(id);
}

static HWND child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
                  int h, int id) {
    HWND made = CreateWindowExW(0, cls, text, style, px(x), px(y), px(w), px(h), hMain,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(NULL), NULL);
    if (made && placed_count < 15) {
        placed[placed_count].w = made;
        placed[placed_count].x = x;
        placed[placed_count].y = y;
        placed[placed_count].cx = w;
        placed[placed_count].cy = h;
        ++placed_count;
    }
    return made;
}

static void set_body_font(HWND w) {
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fBody), TRUE);
}

typedef UINT(WINAPI* dpi_of_window_fn)(HWND);
typedef UINT(WINAPI* dpi_of_system_fn)();
typedef BOOL(WINAPI* adjust_for_dpi_fn)(RECT*, DWORD, BOOL, DWORD, UINT);

// The DPI functions arrived with Windows 10 version 1607; user32 is loaded
// already, so they are looked up there, and older systems get the system DPI.
static FARPROC user32_proc(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : NULL;
}

static int system_dpi() {
    dpi_of_system_fn of_system = reinterpret_cast<dpi_of_system_fn>(
        reinterpret_cast<void*>(user32_proc("GetDpiForSystem")));
    int dpi = of_system ? static_cast<int>(of_system()) : 0;
    if (dpi <= 0) {
        HDC screen = GetDC(NULL);
        if (screen) {
            dpi = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(NULL, screen);
        }
    }
    return dpi > 0 ? dpi : 96;
}

static int window_dpi(HWND w) {
    dpi_of_window_fn of_window = reinterpret_cast<dpi_of_window_fn>(
        reinterpret_cast<void*>(user32_proc("GetDpiForWindow")));
    int dpi = of_window ? static_cast<int>(of_window(w)) : 0;
    return dpi > 0 ? dpi : system_dpi();
}

static const DWORD MAIN_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The window never paints over its controls.
static const DWORD MAIN_CLIPS = WS_CLIPCHILDREN;

static void add_frame(RECT* r, int dpi) {
    adjust_for_dpi_fn adjust = reinterpret_cast<adjust_for_dpi_fn>(
        reinterpret_cast<void*>(user32_proc("AdjustWindowRectExForDpi")));
    if (!adjust || !adjust(r, MAIN_STYLE, FALSE, 0, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(r, MAIN_STYLE, FALSE, 0);
}

// Outer size at a DPI: the client area that the 486 x 458 frame has at 96 DPI,
// scaled, inside the frame of that DPI.
static SIZE frame_size(int dpi) {
    RECT frame96 = {0, 0, 0, 0};
    add_frame(&frame96, 96);
    RECT r = {0, 0, MulDiv(486 - (frame96.right - frame96.left), dpi, 96),
              MulDiv(458 - (frame96.bottom - frame96.top), dpi, 96)};
    add_frame(&r, dpi);
    SIZE size = {r.right - r.left, r.bottom - r.top};
    return size;
}

HWND create_main_window(HINSTANCE inst) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = inst;
    // Shared icons of the standard sizes: the system owns and frees them.
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"KelvoSetup";
    RegisterClassExW(&wc);
    // Sized for the system DPI; the create handler corrects it when the
    // window opens on a monitor of another.
    SIZE size = frame_size(system_dpi());
    return CreateWindowExW(0, L"KelvoSetup", L"Келво — Встановлення", MAIN_STYLE | MAIN_CLIPS,
                           CW_USEDEFAULT,
                           CW_USEDEFAULT, size.cx, size.cy, NULL, NULL, inst, NULL);
}

// Gives the window the outer size of its DPI, where it stands.
static void fit_frame() {
    SIZE size = frame_size(g_dpi);
    RECT outer;
    if (GetWindowRect(hMain, &outer) &&
        (outer.right - outer.left != size.cx || outer.bottom - outer.top != size.cy))
        SetWindowPos(hMain, NULL, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Takes a new DPI: fonts made anew, children moved, and the rectangle the
// system suggests (the size of that DPI where none is given).
static void rescale(int dpi, const RECT* suggested) {
    g_dpi = dpi;
    make_paint_tools(hMain);
    HWND bodied[3] = {hPath, hChkPath, hCombo};
    for (HWND w : bodied)
        if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fBody), TRUE);
    for (int i = 0; i < placed_count; ++i)
        SetWindowPos(placed[i].w, NULL, px(placed[i].x), px(placed[i].y), px(placed[i].cx),
                     px(placed[i].cy), SWP_NOZORDER | SWP_NOACTIVATE);
    if (suggested)
        SetWindowPos(hMain, NULL, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    else
        fit_frame();
    fit_frame_buffer();
    repaint_all();
}

// The lines drift only while the window is seen and the settings ask for it.
static bool g_ticking, g_minimised;
static void update_timer() {
    bool wanted = hMain && g_look.animate && !g_look.high_contrast && !g_minimised;
    if (wanted == g_ticking) return;
    if (wanted)
        SetTimer(hMain, 1, 130, NULL);
    else
        KillTimer(hMain, 1);
    g_ticking = wanted;
}

// A changed setting or system colour: the window and every control are
// drawn again in the look they now ask for.
static void follow_settings(bool colours_changed) {
    if (!read_look() && !colours_changed) return;
    if (!g_look.animate) g_anim = 0;  // the lines stand where the first tick draws them
    update_timer();
    repaint(NULL);
    RedrawWindow(hMain, NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// A tick: only where the lines move is drawn again (the text windows over
// them are transparent: the window paints through them).
static void tick() {
    int before = g_anim;
    g_anim = bg_next_tick(g_anim);
    repaint_moved_lines(before, g_anim);
}

void note_input(const MSG* msg) {
    bool key = false, click = false;
    switch (msg->message) {
    case WM_KEYDOWN:
        key = msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_SPACE ||
              (msg->wParam >= VK_LEFT && msg->wParam <= VK_DOWN);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        click = true;
        break;
    }
    if ((!key && !click) || key == g_keys) return;
    g_keys = key;
    // The focused button draws itself again, with or without its ring.
    HWND focus = GetFocus();
    if (focus && hMain && IsChild(hMain, focus)) InvalidateRect(focus, NULL, FALSE);
}

typedef HRESULT(WINAPI* dwm_set_fn)(HWND, DWORD, const void*, DWORD);

static void build(HWND hwnd) {
    hMain = hwnd;
    g_dpi = window_dpi(hwnd);
    read_look();
    make_paint_tools(hwnd);

    const DWORD shown = WS_CHILD | WS_VISIBLE;
    hCapDir = child(L"STATIC", L"Каталог встановлення:", shown, 44, 108, 340, 20, 0);
    hPath = child(L"EDIT", APP_DIR, shown | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 44, 130, 310,
                  28, 0);
    set_body_font(hPath);
    child(L"BUTTON", L"Огляд...", shown | WS_TABSTOP | BS_PUSHBUTTON, 362, 130, 78, 28, ID_BROWSE);
    hChkPath = child(L"BUTTON", L"Патчити PATH — запуск з будь-якого терміналу",
                     shown | WS_TABSTOP | BS_AUTOCHECKBOX, 44, 170, 380, 24, 0);
    set_body_font(hChkPath);
    SendMessageW(hChkPath, BM_SETCHECK, BST_CHECKED, 0);
    hCapVer = child(L"STATIC", L"Версія:", shown, 44, 200, 340, 18, 0);
    hCombo = child(L"COMBOBOX", NULL, shown | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 44, 222,
                   330, 220, 0);
    set_body_font(hCombo);

    SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Вбудована (офлайн)"));
    SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Остання з GitHub"));
    g_list_asked = false;  // the release tags follow after the first paint
    EnableWindow(hCombo, FALSE);

    for (const auto& b : BUTTONS)
        child(L"BUTTON", b.text, WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, b.x, b.y, b.w, b.h, b.id);
    // Where the two texts are painted; the windows only show that part of the frame.
    const DWORD text_style = WS_CHILD | SS_OWNERDRAW | SS_NOPREFIX;
    hWelcome = child(L"STATIC", WELCOME, text_style, 38, 92, 412, 238, ID_WELCOME_TEXT);
    hResult = child(L"STATIC", L"", text_style, 38, 140, 412, 200, ID_RESULT_TEXT);
    HWND texts[2] = {hWelcome, hResult};
    for (HWND text : texts)
        if (text) SetWindowLongW(text, GWL_EXSTYLE, GetWindowLongW(text, GWL_EXSTYLE) | WS_EX_TRANSPARENT);

    g_minimised = false;
    update_timer();

    HMODULE dwm = load_system_library(L"dwmapi.dll");
    if (dwm) {
        dwm_set_fn set_attr = reinterpret_cast<dwm_set_fn>(
            reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
        DWORD round = 2;  // DWMWCP_ROUND
        if (set_attr) set_attr(hwnd, 33, &round, sizeof round);  // DWMWA_WINDOW_CORNER_PREFERENCE
    }
    fit_frame();  // created for the system DPI; the monitor it opened on may have another
    fit_frame_buffer();
    set_page(0);
}

static void release() {
    if (hMain && g_ticking) KillTimer(hMain, 1);
    g_ticking = false;
    free_paint_tools();
    hMain = hPath = hChkPath = hCombo = hCapDir = hCapVer = hFocus = hWelcome = hResult = NULL;
    placed_count = 0;
    g_editor_installed = false;
    g_deferred = 0;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        build(hwnd);
        return 0;
    case WM_DESTROY:
        release();
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        paint_window(hwnd);
        if (!g_list_asked) {
            g_list_asked = true;
            PostMessageW(hwnd, WM_LOAD_LIST, 0, 0);
        }
        return 0;
    }
    case WM_LOAD_LIST:
        load_version_list();
        return 0;
    case WM_DEFERRED_COMMAND:
        if (g_deferred > 0) --g_deferred;
        command(LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // Closing waits until the wait is over (a send from another thread
        // can arrive in the middle of it).
        if (g_wait != WAIT_NONE) {
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_PRINTCLIENT:
        paint_client(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlType == ODT_BUTTON) {
            draw_button(item);
            return 1;
        }
        if (item && item->CtlType == ODT_STATIC) {
            paint_text_child(item);
            return 1;
        }
        break;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDCANCEL) {  // Esc: as the close box
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            break;
        }
        if (id < ID_NEXT || id > ID_OPEN) break;
        if (g_wait == WAIT_LIST || g_deferred) {
            ++g_deferred;
            PostMessageW(hwnd, WM_DEFERRED_COMMAND, wParam, 0);
            return 0;
        }
        command(id);
        break;
    }
    case DM_GETDEFID: {
        // Enter presses the focused command button, or else the page's primary one.
        HWND focus = GetFocus();
        int id = focus && IsChild(hwnd, focus) ? GetDlgCtrlID(focus) : 0;
        if (id < ID_NEXT || id > ID_OPEN) id = primary_id(g_page);
        return MAKELRESULT(id, DC_HASDEFID);
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus)) hFocus = focus;
        } else if (!HIWORD(wParam) && hFocus && (GetWindowLongW(hFocus, GWL_STYLE) & WS_VISIBLE)) {
            SetFocus(hFocus);
            return 0;
        }
        break;
    case WM_DPICHANGED:
        rescale(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_TIMER:
        tick();
        return 0;
    case WM_SIZE:
        g_minimised = wParam == SIZE_MINIMIZED;
        if (!g_minimised) fit_frame_buffer();
        update_timer();
        break;
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        if (hMain) follow_settings(msg == WM_SYSCOLORCHANGE);
        break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(control_colours(
            reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), msg == WM_CTLCOLORBTN));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
