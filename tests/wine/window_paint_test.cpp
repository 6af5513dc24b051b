// The setup window built in this process from the product's window code, at
// 96 DPI: the page table, the painting read back from a memory bitmap (frames
// identical to those of the window before it scaled with the display), the
// class icons, and the answers that give Enter and Esc their meaning. The
// window at other DPIs: window_scaling_test; the version list and the keyboard
// on the real program: gui_test, keyboard_test.
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frames.h"
#include "frames96.h"
#include "harness.h"
#include "kelvo.h"
#include "painting.h"
#include "window_fixture.h"

wchar_t APP_DIR[260] = L"C:\\KelvoPaintTest";
const wchar_t CUR_VER[] = L"2.15";
ver_entry ver_urls[16];
int ver_count = 0;

using namespace harness;
using fixture::canvas;
using fixture::make_window;

namespace {

const int W = 486, H = 458;

const COLORREF SURFACE = 0xFFFBFE, CARD = 0xF7F2FA, CODE = 0xD8D0E8, BRAND = 0x6750A4,
               BRAND_PRESSED = 0x381E72, MUTED = 0x79747E, RULE = 0xCAC4D0, BODY = 0x1D1B20,
               MARK = 0x386A20, SECONDARY = 0xE8DEF8, SECONDARY_PRESSED = 0xD0C0E0,
               SECONDARY_TEXT = 0x4A4458, WHITE = 0xFFFFFF;

void print(HWND w, canvas& c, int page, int tick, const wchar_t* status) {
    set_page(page);
    g_anim = tick;
    wcscpy(statusTxt, status);
    c.clear(RGB(255, 0, 255));
    SendMessageW(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(c.dc), PRF_CLIENT);
}

// Runs this thread's messages for ms milliseconds.
void pump(DWORD ms) {
    ULONGLONG end = GetTickCount64() + ms;
    MSG m;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
    }
}

// Whether the window ticks: the tick counter moves within 450 ms (the period is 130).
bool ticks() {
    int before = g_anim;
    pump(450);
    return g_anim != before;
}

// oleacc's own IID_IAccessible is data in the DLL, which an import library cannot reach.
const IID IID_ACC = __uuidof(IAccessible);

HWND named_event_window;
void CALLBACK on_name_change(HWINEVENTHOOK, DWORD, HWND h, LONG object, LONG, DWORD, DWORD) {
    if (object == OBJID_CLIENT) named_event_window = h;
}

}  // namespace

TEST(Window, PagesShowTheirControlsWithoutOverlap) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    RECT client;
    GetClientRect(w, &client);
    auto shown = [](HWND c) { return (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0; };
    // Command ids 1001..1007 shown per page.
    // Open (1008) shows only after an install by this window.
    const bool table[3][8] = {{1, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 1, 1, 1, 0}, {0, 0, 1, 0, 0, 0, 0, 0}};
    for (int page : {0, 1, 2, 1, 0}) {
        set_page(page);
        EXPECT_EQ(g_page, page);
        std::vector<RECT> visible;
        for (int i = 0; i < 8; ++i) {
            HWND b = GetDlgItem(w, 1001 + i);
            ASSERT_TRUE(b);
            std::string what = "page " + std::to_string(page) + " id " + std::to_string(1001 + i);
            EXPECT_EQ(shown(b), table[page][i]) << what;
            if (!shown(b)) continue;
            RECT r;
            GetWindowRect(b, &r);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                        r.bottom <= client.bottom)
                << what;
            for (const RECT& o : visible) {
                RECT both;
                EXPECT_FALSE(IntersectRect(&both, &r, &o)) << what;
            }
            visible.push_back(r);
        }
        // Captions, edit, check box and list follow the options page.
        int others = 0;
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(c) >= 1001) continue;
            ++others;
            EXPECT_EQ(shown(c), page == 1) << "page " << page << " control id " << GetDlgCtrlID(c);
        }
        EXPECT_EQ(others, 5);
    }
    DestroyWindow(w);
}

TEST(Window, PaintsEveryPage) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    RECT client;
    GetClientRect(w, &client);
    const int CW = client.right, CH = client.bottom;
    canvas c;
    struct {
        int page;
        const wchar_t* status;
        bool card, mark;
    } pages[] = {{0, L"", false, false},
                 {1, L"", true, false},
                 {2, L"✓  Видалення завершено.", false, true},
                 {2, L"✗  Помилка встановлення.", false, true},
                 {2, L"", false, true}};  // "Готово" under the cross
    for (const auto& p : pages) {
        print(w, c, p.page, 0, p.status);
        std::string what = "page " + std::to_string(p.page) + " " + utf8(p.status);
        EXPECT_EQ(c.count(RGB(255, 0, 255), 0, 0, CW, CH), 0) << what << ": client not covered";
        EXPECT_EQ(c.at(2, 2), SURFACE) << what;
        EXPECT_EQ(c.count(RULE, 24, 76, 456, 77), 432) << what;
        EXPECT_EQ(c.count(RULE, 0, 75, CW, 76) + c.count(RULE, 0, 77, CW, 78), 0) << what;
        EXPECT_GT(c.count(BRAND, 24, 12, 460, 56), 50) << what << ": title";
        EXPECT_GT(c.count(MUTED, 24, 54, 460, 72), 20) << what << ": subtitle";
        EXPECT_GT(c.count(MUTED, 24, 402, 460, 420), 20) << what << ": footer";
        EXPECT_EQ(c.at(30, 200) == CARD && c.at(450, 270) == CARD, p.card) << what;
        EXPECT_EQ(c.count(MARK, 38, 88, 450, 130) > 5, p.mark) << what;
        EXPECT_EQ(c.count(MARK, 0, 0, CW, 88) + c.count(MARK, 0, 130, CW, CH), 0) << what;
        EXPECT_EQ(c.count(BODY, 38, 92, 450, 340) > 20, p.page != 1) << what << ": body text";
    }
    // The two marks are different glyphs: only a leading check mark draws "✓".
    auto mark_of = [&](const wchar_t* status) {
        print(w, c, 2, 0, status);
        std::vector<bool> m;
        for (int y = 88; y < 130; ++y)
            for (int x = 38; x < 120; ++x) m.push_back(c.at(x, y) == MARK);
        return m;
    };
    EXPECT_NE(mark_of(L"✓  Видалення завершено."), mark_of(L"✗  Помилка встановлення."));
    EXPECT_EQ(mark_of(L"✓"), mark_of(L"✓  Видалення завершено."));
    EXPECT_EQ(mark_of(L"x ✓"), mark_of(L"✗"));

    // The footer: version and repository page, in the muted colour from x = 24.
    print(w, c, 2, 0, L"✓");
    EXPECT_GE(c.leftmost(MUTED, 0, 402, CW, 420), 24);
    EXPECT_LE(c.leftmost(MUTED, 0, 402, CW, 420), 34);

    // Background lines on page 2 below its one-line result text (lines 4..14,
    // tops 90 + 18 i): left edges per tick, or not drawn at all.
    struct {
        int tick, line, x;  // x -1: not drawn
    } lines[] = {
        {0, 4, 340}, {0, 9, 340}, {0, 14, 340},  // all start at 340
        {10, 14, 60}, {10, 12, 200},              // speeds 28 and 14
        {18, 14, -1}, {25, 14, 320},              // offset 504 hidden, 700 wraps to 20
        {23, 14, -1}, {24, 14, -1},               // 644 and 672 hidden until the wrap
        {8, 13, 340 - 168},                       // speed 21
    };
    for (const auto& l : lines) {
        print(w, c, 2, l.tick, L"✓");
        int top = 90 + 18 * l.line;
        int left = c.leftmost(CODE, 0, top, CW, top + 16);
        std::string what = "tick " + std::to_string(l.tick) + " line " + std::to_string(l.line);
        if (l.x < 0) {
            EXPECT_EQ(left, -1) << what;
        } else {
            EXPECT_GE(left, l.x) << what;
            EXPECT_LE(left, l.x + 6) << what;
        }
    }
    DestroyWindow(w);
}

TEST(Window, ButtonsNormalAndPressedAndNothingLeaks) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    canvas c;
    struct {
        int id;
        COLORREF normal, pressed, text;
    } cases[] = {{1001, BRAND, BRAND_PRESSED, WHITE},
                 {1003, BRAND, BRAND_PRESSED, WHITE},
                 {1004, BRAND, BRAND_PRESSED, WHITE},
                 {1005, BRAND, BRAND_PRESSED, WHITE},
                 {1002, SECONDARY, SECONDARY_PRESSED, SECONDARY_TEXT},
                 {1006, SECONDARY, SECONDARY_PRESSED, SECONDARY_TEXT}};
    for (const auto& k : cases) {
        for (bool pressed : {false, true}) {
            DRAWITEMSTRUCT di = {};
            di.CtlType = ODT_BUTTON;
            di.CtlID = k.id;
            di.itemState = pressed ? ODS_SELECTED : 0;
            di.hwndItem = GetDlgItem(w, k.id);
            di.hDC = c.dc;
            di.rcItem = {10, 10, 146, 54};
            c.clear(RGB(0, 0, 0));
            EXPECT_EQ(SendMessageW(w, WM_DRAWITEM, k.id, reinterpret_cast<LPARAM>(&di)), 1);
            std::string what = std::to_string(k.id) + (pressed ? " pressed" : " normal");
            EXPECT_EQ(c.at(30, 14), pressed ? k.pressed : k.normal) << what;
            EXPECT_EQ(c.at(140, 50), pressed ? k.pressed : k.normal) << what;
            EXPECT_GT(c.count(k.text, 10, 10, 147, 55), 15) << what << ": label";
            for (POINT corner : {POINT{10, 10}, POINT{146, 10}, POINT{10, 54}, POINT{146, 54}})
                EXPECT_EQ(c.at(corner.x, corner.y), RGB(0, 0, 0)) << what << ": corner painted";
            EXPECT_EQ(c.count(RGB(0, 0, 0), 12, 20, 145, 44), 0) << what << ": fill";
        }
    }
    // An item that is not a button is left alone.
    DRAWITEMSTRUCT menu = {};
    menu.CtlType = ODT_MENU;
    menu.hDC = c.dc;
    menu.rcItem = {10, 10, 146, 54};
    c.clear(RGB(0, 0, 0));
    SendMessageW(w, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&menu));
    EXPECT_EQ(c.count(RGB(0, 0, 0), 0, 0, W, H), W * H);

    // More frames and button drawings than a process may hold GDI objects:
    // anything kept per frame would run out, and the last frame would differ.
    DRAWITEMSTRUCT di = {};
    di.CtlType = ODT_BUTTON;
    di.CtlID = 1004;
    di.hwndItem = GetDlgItem(w, 1004);
    di.hDC = c.dc;
    di.rcItem = {300, 420, 400, 450};  // below the client area, which the paint covers
    set_page(1);
    g_anim = 7;
    c.clear(RGB(0, 0, 0));  // the code lines also reach past the client area here
    draw_button(&di);
    paint_client(c.dc);
    GdiFlush();
    std::vector<unsigned> first(c.px, c.px + W * H);
    int first_tick = g_anim;
    // Windows counts a process's GDI and USER objects; Wine always answers 0.
    const DWORD gdi_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD user_before = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    for (int i = 0; i < 70000; ++i) {
        g_anim = i;
        draw_button(&di);
        paint_client(c.dc);
    }
    g_anim = first_tick;
    c.clear(RGB(0, 0, 0));
    draw_button(&di);
    paint_client(c.dc);
    GdiFlush();
    HPEN probe = CreatePen(PS_SOLID, 1, 0);
    EXPECT_TRUE(probe);
    if (probe) DeleteObject(probe);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), c.px));
    if (gdi_before) EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi_before);
    if (user_before) EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), user_before);
    DestroyWindow(w);
}

// Page 1 names the release the uninstall entry records; with no entry it
// draws nothing there (the recorded frames hold the rest of the page).
TEST(Window, OptionsPageSaysWhatIsInstalled) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvo";
    HWND w = make_window();
    ASSERT_TRUE(w);
    canvas c;
    auto line = [&] {  // the line's muted pixels, column by column
        print(w, c, 1, 0, L"");
        std::vector<bool> m;
        for (int x = 44; x < 440; ++x)
            for (int y = 254; y < 272; ++y) m.push_back(c.at(x, y) == MUTED);
        return m;
    };
    reg_delete_tree(HKEY_CURRENT_USER, key);
    EXPECT_EQ(line(), std::vector<bool>(396 * 18, false));
    ASSERT_TRUE(reg_set_text(HKEY_CURRENT_USER, key, L"Publisher", REG_SZ, L"Kelvo"));
    const std::vector<bool> unknown = line();  // no DisplayVersion
    const DWORD number = 2;
    reg_set(HKEY_CURRENT_USER, key, L"DisplayVersion", REG_DWORD, &number, 4);
    EXPECT_EQ(line(), unknown) << "a number";
    reg_set_text(HKEY_CURRENT_USER, key, L"DisplayVersion", REG_SZ, L"");
    EXPECT_EQ(line(), unknown) << "empty";
    reg_set_text(HKEY_CURRENT_USER, key, L"DisplayVersion", REG_SZ, L"2.16");
    const std::vector<bool> known = line();
    EXPECT_NE(known, unknown);
    EXPECT_TRUE(std::equal(known.begin(), known.begin() + 60 * 18, unknown.begin())) << "words before it";
    reg_delete_tree(HKEY_CURRENT_USER, key);
    DestroyWindow(w);
}

// Frames of every page, a few ticks, buttons normal and pressed, against the
// ones recorded from the window before it learned about display scaling (see
// tests/data/README.md). KELVO_RECORD_FRAMES=FILE writes them anew instead.
TEST(Window, FramesAt96DpiAreTheRecordedOnes) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    std::vector<frames::frame> got;
    for (const frames::kind& s : frames::KINDS) got.push_back(frames::render(w, s));
    DestroyWindow(w);
    const std::wstring record = env(L"KELVO_RECORD_FRAMES");
    if (!record.empty()) {
        ASSERT_TRUE(write_file(record, frames::encode(got)));
        GTEST_SKIP() << "frames written to " << utf8(record);
    }
    std::vector<frames::frame> want;
    ASSERT_TRUE(frames::decode(frames96, sizeof frames96, &want));
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const frames::frame &g = got[i], &k = want[i];
        EXPECT_EQ(g.name, k.name);
        ASSERT_EQ(g.width, k.width) << k.name;
        ASSERT_EQ(g.height, k.height) << k.name;
        size_t differ = 0, first = 0;
        for (size_t p = 0; p < g.px.size(); ++p)
            if (g.px[p] != k.px[p] && !differ++) first = p;
        EXPECT_EQ(differ, 0u) << k.name << ": first difference at x " << first % k.width
                              << " y " << first / k.width;
    }
}

// The class the program registers carries its icon in both sizes the system
// asks for, read here in process (across processes Wine answers 0).
TEST(Window, ClassCarriesTheProgramsIcon) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"KelvoSetup", &wc));
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(w, GCLP_HICON)), wc.hIcon);
    struct {
        HICON icon;
        int size;
        const char* what;
    } icons[] = {{wc.hIcon, GetSystemMetrics(SM_CXICON), "hIcon"},
                 {wc.hIconSm, GetSystemMetrics(SM_CXSMICON), "hIconSm"}};
    for (const auto& k : icons) {
        ASSERT_TRUE(k.icon) << k.what;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(k.icon, &info)) << k.what;
        BITMAP bm = {};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, k.size) << k.what;
        EXPECT_EQ(bm.bmHeight, k.size) << k.what;
        // The tile in the brand colour above the letter, the letter's stem white.
        std::vector<unsigned> px(size_t(k.size) * k.size);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = k.size;
        bi.bmiHeader.biHeight = -k.size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        HDC dc = GetDC(nullptr);
        EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, k.size, px.data(), &bi, DIB_RGB_COLORS), k.size);
        ReleaseDC(nullptr, dc);
        auto rgb = [&](int x, int y) { return px[size_t(y) * k.size + x] & 0xFFFFFF; };
        EXPECT_EQ(rgb(k.size / 2, k.size / 10), 0xA45067u) << k.what << ": tile";  // 0x00RRGGBB
        EXPECT_EQ(rgb(k.size * 90 / 256, k.size / 2), 0xFFFFFFu) << k.what << ": letter";
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DestroyWindow(w);
}

// Enter asks the window for its default command (DM_GETDEFID): the focused
// command button's, else the page's primary one; the page's primary button
// has the focus after every page switch; Esc (IDCANCEL) closes the window.
TEST(Window, EnterRunsTheFocusedCommandOrThePrimaryOneAndEscCloses) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), GetDlgItem(w, 1001)) << "at start";
    HWND edit = FindWindowExW(w, nullptr, L"EDIT", nullptr);
    HWND check = FindWindowExW(w, nullptr, L"BUTTON", L"Патчити PATH — запуск з будь-якого терміналу");
    HWND combo = FindWindowExW(w, nullptr, L"COMBOBOX", nullptr);
    const int primary[3] = {1001, 1004, 1003};
    struct {
        int page;
        HWND focus;  // nullptr: leave it where the page switch put it
        int want;
    } cases[] = {
        {0, nullptr, 1001}, {0, GetDlgItem(w, 1006), 1006}, {1, nullptr, 1004},
        {1, edit, 1004},    {1, check, 1004},               {1, combo, 1004},
        {1, GetDlgItem(w, 1002), 1002}, {1, GetDlgItem(w, 1005), 1005},
        {1, GetDlgItem(w, 1006), 1006}, {1, GetDlgItem(w, 1007), 1007},
        {2, nullptr, 1003},
    };
    for (const auto& k : cases) {
        set_page(k.page);
        std::string what = "page " + std::to_string(k.page) + " want " + std::to_string(k.want);
        EXPECT_EQ(GetFocus(), GetDlgItem(w, primary[k.page])) << what << ": focus after the switch";
        if (k.focus) SetFocus(k.focus);
        LRESULT def = SendMessageW(w, DM_GETDEFID, 0, 0);
        EXPECT_EQ(HIWORD(def), DC_HASDEFID) << what;
        EXPECT_EQ(LOWORD(def), k.want) << what;
    }
    // Focus leaves with the window's activation and comes back with it.
    set_page(1);
    SetFocus(check);
    SendMessageW(w, WM_ACTIVATE, WA_INACTIVE, 0);
    SetFocus(w);
    SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), check);

    SendMessageW(w, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(w));
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The window clips its controls, and what its own paint puts on the screen
// (composed off-screen, then copied), after a page switch and a tick, is the
// recorded frame wherever no control stands; through the two text windows too.
TEST(Window, OnTheScreenTheFramesAreTheRecordedOnesAroundTheControls) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_CLIPCHILDREN);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    std::vector<frames::frame> want;
    ASSERT_TRUE(frames::decode(frames96, sizeof frames96, &want));
    canvas c(want[0].width, want[0].height);
    for (size_t i = 0; i < want.size(); ++i) {
        const frames::kind& k = frames::KINDS[i];
        g_anim = k.tick - 1;
        wcscpy(statusTxt, k.status);
        set_page(k.page);
        RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        SendMessageW(w, WM_TIMER, 1, 0);
        RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        HDC dc = GetDC(w);
        BitBlt(c.dc, 0, 0, c.w, c.h, dc, 0, 0, SRCCOPY);
        ReleaseDC(w, dc);
        HRGN controls = CreateRectRgn(0, 0, 0, 0);
        for (HWND b = GetWindow(w, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
            int id = GetDlgCtrlID(b);
            if (!IsWindowVisible(b) || id == ID_WELCOME_TEXT || id == ID_RESULT_TEXT) continue;
            RECT r;
            GetWindowRect(b, &r);
            MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
            HRGN one = CreateRectRgnIndirect(&r);
            CombineRgn(controls, controls, one, RGN_OR);
            DeleteObject(one);
        }
        size_t differ = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                differ += !PtInRegion(controls, x, y) && c.at(x, y) != want[i].px[size_t(y) * c.w + x];
        DeleteObject(controls);
        EXPECT_EQ(differ, 0u) << k.name;
    }
    DestroyWindow(w);
}

// A tick invalidates within the band of the lines and nothing else, no control
// (the text windows over it are transparent); no tick while minimised or with
// animations off, and the window follows the setting while open.
TEST(Window, ATickRepaintsOnlyTheBandAndTheWindowTicksOnlyWhenSeenAndAsked) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    RECT client;
    GetClientRect(w, &client);
    HRGN band = CreateRectRgn(0, 90, client.right, 360), got = CreateRectRgn(0, 0, 0, 0);
    for (int page : {0, 1, 2}) {
        set_page(page);
        RedrawWindow(w, nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
        int before = g_anim;
        SendMessageW(w, WM_TIMER, 1, 0);
        EXPECT_EQ(g_anim, before + 1);
        EXPECT_NE(GetUpdateRgn(w, got, FALSE), NULLREGION) << "page " << page;
        EXPECT_EQ(CombineRgn(got, got, band, RGN_DIFF), NULLREGION) << "page " << page;
        for (HWND b = GetWindow(w, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT))
            EXPECT_FALSE(GetUpdateRect(b, nullptr, FALSE)) << "page " << page << " id " << GetDlgCtrlID(b);
    }
    DeleteObject(band);
    DeleteObject(got);
    EXPECT_TRUE(ticks()) << "shown";
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_FALSE(ticks()) << "minimised";
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(ticks()) << "restored";
    // Wine keeps the setting per process: changed here, announced to the window.
    BOOL was = TRUE;
    SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &was, 0);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(FALSE), 0));
    SendMessageW(w, WM_SETTINGCHANGE, SPI_SETCLIENTAREAANIMATION, 0);
    EXPECT_EQ(g_anim, 0) << "the lines stand where the first tick draws them";
    EXPECT_FALSE(ticks()) << "animations off";
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(TRUE), 0);
    SendMessageW(w, WM_SETTINGCHANGE, SPI_SETCLIENTAREAANIMATION, 0);
    EXPECT_TRUE(ticks()) << "animations on again";
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(was)), 0);
    DestroyWindow(w);
}

// In high contrast every frame is drawn in the system's colours only, here a
// grey theme: letters blend them into greys, never into a pale colour. The
// controls get the system's window colour, and no lines drift.
TEST(Window, HighContrastPaintsInSystemColoursOnly) {
    const int roles[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
                         COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_GRAYTEXT};
    const COLORREF theme[] = {RGB(16, 16, 16), RGB(240, 240, 240), RGB(96, 96, 96), RGB(200, 200, 200),
                              RGB(48, 48, 48), RGB(224, 224, 224), RGB(150, 150, 150)};
    COLORREF saved[7];
    for (int i = 0; i < 7; ++i) saved[i] = GetSysColor(roles[i]);
    ASSERT_TRUE(SetSysColors(7, roles, theme));
    HWND w = make_window();
    ASSERT_TRUE(w);
    const look_settings contrast = {1, 1};
    force_look(&contrast);
    SendMessageW(w, WM_SYSCOLORCHANGE, 0, 0);
    for (const frames::kind& k : frames::KINDS) {
        frames::frame f = frames::render(w, k);
        size_t other = 0;
        for (COLORREF p : f.px) other += GetRValue(p) != GetGValue(p) || GetGValue(p) != GetBValue(p);
        EXPECT_EQ(other, 0u) << k.name;
        EXPECT_EQ(f.px[2 * f.width + 2], theme[0]) << k.name;
    }
    HDC dc = GetDC(w);
    for (HWND b : {FindWindowExW(w, nullptr, L"STATIC", nullptr), GetDlgItem(w, 1001), GetDlgItem(w, 1007)}) {
        UINT msg = GetDlgCtrlID(b) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(w, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(b)));
        LOGBRUSH lb = {};
        GetObjectW(brush, sizeof lb, &lb);
        EXPECT_EQ(lb.lbColor, theme[0]) << "control " << GetDlgCtrlID(b);
        EXPECT_EQ(GetTextColor(dc), theme[1]) << "control " << GetDlgCtrlID(b);
    }
    ReleaseDC(w, dc);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(ticks());
    force_look(nullptr);
    DestroyWindow(w);
    SetSysColors(7, roles, saved);
}

// A screen reader finds each page's text as the name of a visible child
// (read as Wine offers it: the client object's children, each through its
// own client object), and hears of the result when page 2 appears.
TEST(Window, ScreenReadersReadTheWelcomeAndTheResult) {
    HWND w = make_window();
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    auto names = [&] {
        std::vector<std::wstring> found;
        IAccessible* client = nullptr;
        if (FAILED(AccessibleObjectFromWindow(w, OBJID_CLIENT, IID_ACC, reinterpret_cast<void**>(&client))))
            return found;
        LONG count = 0, got = 0;
        client->get_accChildCount(&count);
        std::vector<VARIANT> kids(count);
        AccessibleChildren(client, 0, count, kids.data(), &got);
        for (LONG i = 0; i < got; ++i) {
            HWND h = nullptr;
            IAccessible *kid = nullptr, *inner = nullptr;
            if (kids[i].vt == VT_DISPATCH && kids[i].pdispVal &&
                SUCCEEDED(kids[i].pdispVal->QueryInterface(IID_ACC, reinterpret_cast<void**>(&kid))) &&
                SUCCEEDED(WindowFromAccessibleObject(kid, &h)) && IsWindowVisible(h) &&
                SUCCEEDED(AccessibleObjectFromWindow(h, OBJID_CLIENT, IID_ACC, reinterpret_cast<void**>(&inner)))) {
                VARIANT self = {};
                self.vt = VT_I4;
                self.lVal = CHILDID_SELF;
                BSTR name = nullptr;
                if (SUCCEEDED(inner->get_accName(self, &name)) && name) found.push_back(name);
                SysFreeString(name);
            }
            if (inner) inner->Release();
            if (kid) kid->Release();
            VariantClear(&kids[i]);
        }
        client->Release();
        return found;
    };
    auto has = [](const std::vector<std::wstring>& all, const wchar_t* text) {
        return std::find(all.begin(), all.end(), std::wstring(text)) != all.end();
    };
    set_page(0);
    EXPECT_TRUE(has(names(), WELCOME));
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, on_name_change,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    named_event_window = nullptr;
    wcscpy(statusTxt, KELVO_FRAME_OK);
    set_page(2);
    pump(100);
    EXPECT_EQ(named_event_window, GetDlgItem(w, ID_RESULT_TEXT)) << "result announced";
    if (hook) UnhookWinEvent(hook);
    std::vector<std::wstring> on_result = names();
    EXPECT_TRUE(has(on_result, KELVO_FRAME_OK));
    EXPECT_EQ(on_result.size(), 2u) << "the result text and Close";
    DestroyWindow(w);
}
