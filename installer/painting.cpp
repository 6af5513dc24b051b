// Everything the setup window draws: the palette and its high-contrast
// counterpart, the fonts, the frame composed off-screen, the command buttons
// and the code lines drifting in the background.
#include "painting.h"
#include "bg_motion.h"
#include "kelvo_config.h"
#include "text_util.h"

int g_dpi;  // set when the window is made
bool g_keys = false;
look_settings g_look;  // read when the window is made

static HWND hPainted;
HFONT fBody;
static HFONT fSubtitle, fSmall, fMono, fIcon;
static HFONT* const FONTS[5] = {&fSubtitle, &fBody, &fSmall, &fMono, &fIcon};
static HBRUSH hbrCard, hbrSurface;

// The frame as last composed, kept for the window's life, and the part of it
// that no longer shows the window's state (all of it when no region could be
// made for that).
static HDC dcFrame;
static HBITMAP bmFrame;
static HGDIOBJ bmFrameOld;
static SIZE frameSize;
static HRGN rgnStale;
static bool allStale;
// How far each background line reaches from its left edge, in pixels.
static int lineWidth[15];

// Each colour role with its pale value and the system colour that takes its
// place in a high-contrast theme: the two palettes are one table.
enum {
    C_SURFACE, C_CARD, C_CODE, C_BRAND, C_BRAND_PRESSED, C_MUTED, C_RULE, C_BODY, C_MARK,
    C_SECONDARY, C_SECONDARY_PRESSED, C_SECONDARY_TEXT, C_PRIMARY_TEXT, C_TITLE, C_RING, C_ROLES
};
static const struct {
    COLORREF pale;
    int system;
} PALETTE[C_ROLES] = {
    {0xFFFBFE, COLOR_WINDOW},         // surface
    {0xF7F2FA, COLOR_WINDOW},         // card
    {0xD8D0E8, COLOR_WINDOW},         // code lines (not drawn in high contrast)
    {0x6750A4, COLOR_HIGHLIGHT},      // primary button
    {0x381E72, COLOR_HIGHLIGHT},      // primary button pressed
    {0x79747E, COLOR_GRAYTEXT},       // subtitle, footer
    {0xCAC4D0, COLOR_GRAYTEXT},       // separator
    {0x1D1B20, COLOR_WINDOWTEXT},     // body text
    {0x386A20, COLOR_WINDOWTEXT},     // result mark
    {0xE8DEF8, COLOR_BTNFACE},        // secondary button
    {0xD0C0E0, COLOR_BTNFACE},        // secondary button pressed
    {0x4A4458, COLOR_BTNTEXT},        // secondary button text
    {0xFFFFFF, COLOR_HIGHLIGHTTEXT},  // primary button text
    {0x6750A4, COLOR_WINDOWTEXT},     // title
    {0x1D1B20, COLOR_WINDOWTEXT},     // focus ring
};

static COLORREF colour(int role) {
    return g_look.high_contrast ? GetSysColor(PALETTE[role].system) : PALETTE[role].pale;
}

// The system's brushes are its own: they are never deleted.
static HBRUSH brush(int role) {
    if (g_look.high_contrast) return GetSysColorBrush(PALETTE[role].system);
    return role == C_CARD ? hbrCard : hbrSurface;
}

static bool look_forced;
static look_settings forced;

void force_look(const look_settings* look) {
    look_forced = look != NULL;
    if (look) forced = *look;
}

int read_look() {
    look_settings now = {0, 1};
    if (look_forced) {
        now = forced;
    } else {
        HIGHCONTRASTW hc = {};
        hc.cbSize = sizeof hc;
        if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0))
            now.high_contrast = (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
        BOOL animate = TRUE;
        if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0))
            now.animate = animate != FALSE;
    }
    int changed = now.high_contrast != g_look.high_contrast || now.animate != g_look.animate;
    g_look = now;
    return changed;
}

static const wchar_t* const BG_CODE[15] = {
    L"print('Келво')",
    L"let a = [1,2,3]; sort(a)",
    L"fn hello(name) {",
    L"  return 'Привіт, ' + name",
    L"}",
    L"for i in range(5) { print(i) }",
    L"kelvo --compile app.kelvo",
    L"let x = 42",
    L"random(1, 100)",
    L"input('як тебе звати? ')",
    L"while x > 0 { x = x - 1 }",
    L"print(len('Келво'))",
    L"let arr = push([1,2], 3)",
    L"print('hi' * 5)",
    L"print(now() > 1000000000)",
};

const wchar_t WELCOME[] =
    L"Ласкаво просимо до встановлення Келва!\n\nВстановлення включає:\n"
    L"  •  kelvo — інтерпретатор мови\n  •  KelvoIDE — редактор з підсвіткою\n"
    L"  •  Асоціація .kelvo (подвійний клік = запуск)\n\nkelvo --compile → файл.exe\n"
    L"  (власна компіляція БЕЗ компілятора C)\n\n"
    L"Натисніть «Далі», щоб обрати каталог і версію.";

const wchar_t* result_text() { return statusTxt[0] ? statusTxt : L"Готово"; }

static const UINT SINGLE = DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX;
static const UINT WRAPPED = DT_WORDBREAK | DT_LEFT | DT_TOP | DT_NOPREFIX;

static HFONT make_font(int height, int weight, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH, face);
}

void round_fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int radius) {
    HBRUSH brush = CreateSolidBrush(colour);
    HRGN rgn = CreateRoundRectRgn(left, top, right + 1, bottom + 1, 2 * radius, 2 * radius);
    if (brush && rgn) FillRgn(dc, rgn, brush);
    if (rgn) DeleteObject(rgn);
    if (brush) DeleteObject(brush);
}

// Text outside the area being composed is not laid out at all.
static void draw_text(HDC dc, const wchar_t* text, int l, int t, int r, int b, UINT flags) {
    RECT rc = {px(l), px(t), px(r), px(b)};
    if (RectVisible(dc, &rc)) DrawTextW(dc, text, -1, &rc, flags);
}

// Draws the whole client area into any drawing context: the off-screen frame,
// one handed over by WM_PRINTCLIENT, or a memory bitmap. Leaves the context's
// font, text colour and background mode as it found them.
void paint_client(HDC dc) {
    RECT client;
    if (!hPainted || !GetClientRect(hPainted, &client)) GetClipBox(dc, &client);
    int old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_colour = GetTextColor(dc);
    FillRect(dc, &client, brush(C_SURFACE));

    HGDIOBJ old_font = SelectObject(dc, fMono);
    if (!g_look.high_contrast) {
        SetTextColor(dc, colour(C_CODE));
        for (int i = 0; i < 15; ++i) {
            int o = bg_offset(i, g_anim);
            if (!bg_visible(o)) continue;
            int top = 90 + 18 * i;
            draw_text(dc, BG_CODE[i], 340 - o, top, 640 - o, top + 16, SINGLE);
        }
    }

    SelectObject(dc, fIcon);
    SetTextColor(dc, colour(C_TITLE));
    draw_text(dc, L"Келво", 24, 12, 460, 56, SINGLE);

    wchar_t line[160];
    wcopy(line, 160, L"Мова програмування · Інсталятор v");
    wappend(line, 160, CUR_VER);
    SelectObject(dc, fSubtitle);
    SetTextColor(dc, colour(C_MUTED));
    draw_text(dc, line, 24, 54, 460, 72, SINGLE);

    int pen_width = px(1);
    HPEN pen = CreatePen(PS_SOLID, pen_width < 1 ? 1 : pen_width, colour(C_RULE));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    MoveToEx(dc, px(24), px(76), NULL);
    LineTo(dc, px(456), px(76));
    SelectObject(dc, old_pen);
    DeleteObject(pen);

    if (g_page == 0) {
        SetTextColor(dc, colour(C_BODY));
        SelectObject(dc, fBody);
        draw_text(dc, WELCOME, 38, 92, 450, 330, WRAPPED);
    } else if (g_page == 1) {
        RECT card = {px(24), px(86), px(456) + 1, px(275) + 1};
        if (RectVisible(dc, &card))
            round_fill(dc, px(24), px(86), px(456), px(275), colour(C_CARD), px(12));
        if (g_installed_line[0]) {
            SelectObject(dc, fSmall);
            SetTextColor(dc, colour(C_MUTED));
            draw_text(dc, g_installed_line, 44, 254, 440, 272, SINGLE);
        }
    } else {
        SetTextColor(dc, colour(C_MARK));
        SelectObject(dc, fIcon);
        draw_text(dc, statusTxt[0] == L'✓' ? L"✓" : L"✗", 38, 88, 450, 130, SINGLE);
        SetTextColor(dc, colour(C_BODY));
        SelectObject(dc, fBody);
        draw_text(dc, result_text(), 38, 140, 450, 340, WRAPPED);
    }

    wcopy(line, 160, L"Келво v");
    wappend(line, 160, CUR_VER);
    wappend(line, 160, L" · ");
    wappend(line, 160, KELVO_URL_REPO_PAGE);
    SelectObject(dc, fSmall);
    SetTextColor(dc, colour(C_MUTED));
    draw_text(dc, line, 24, 402, 460, 420, SINGLE);

    SelectObject(dc, old_font);
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
}

void draw_button(const DRAWITEMSTRUCT* item) {
    if (item->CtlType != ODT_BUTTON) return;
    bool secondary = item->CtlID == ID_BACK || item->CtlID == ID_UNINSTALL || item->CtlID == ID_OPEN;
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    bool focused = g_keys && (item->itemState & ODS_FOCUS);
    // In high contrast the focused button is highlighted, as the primary ones are.
    if (g_look.high_contrast && focused) secondary = false;
    COLORREF fill = secondary ? colour(pressed ? C_SECONDARY_PRESSED : C_SECONDARY)
                              : colour(pressed ? C_BRAND_PRESSED : C_BRAND);
    const RECT& r = item->rcItem;
    round_fill(item->hDC, r.left, r.top, r.right, r.bottom, fill, px(10));
    if (focused) {
        // The focus ring: the button's own outline, 2 pixels at 96 DPI.
        int width = px(2);
        HBRUSH ring = CreateSolidBrush(colour(C_RING));
        HRGN rgn = CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, 2 * px(10),
                                      2 * px(10));
        if (ring && rgn) FrameRgn(item->hDC, rgn, ring, width, width);
        if (rgn) DeleteObject(rgn);
        if (ring) DeleteObject(ring);
    }

    HFONT font = make_font(px(14), 600, L"Segoe UI");
    HGDIOBJ old_font = SelectObject(item->hDC, font);
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, colour(secondary ? C_SECONDARY_TEXT : C_PRIMARY_TEXT));
    wchar_t text[64];
    int n = GetWindowTextW(item->hwndItem, text, 64);
    if (n < 0) n = 0;
    text[n < 64 ? n : 63] = 0;
    RECT rc = r;
    DrawTextW(item->hDC, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item->hDC, old_font);
    if (font) DeleteObject(font);
}

HBRUSH control_colours(HDC dc, HWND c, bool button) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour(C_BODY));
    // Wine fills an owner-drawn button with this brush before it is drawn:
    // its corners then match the surface it stands on.
    if (button && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW)
        return brush(C_SURFACE);
    return brush(C_CARD);
}

static void free_frame_buffer() {
    if (dcFrame) {
        SelectObject(dcFrame, bmFrameOld);
        DeleteDC(dcFrame);
    }
    if (bmFrame) DeleteObject(bmFrame);
    dcFrame = NULL;
    bmFrame = NULL;
    frameSize.cx = frameSize.cy = 0;
}

static void mark_stale(HRGN area) {
    if (!rgnStale) rgnStale = CreateRectRgn(0, 0, 0, 0);
    if (area && rgnStale && CombineRgn(rgnStale, rgnStale, area, RGN_OR) != ERROR) {
        InvalidateRgn(hPainted, area, FALSE);
    } else {
        allStale = true;
        InvalidateRect(hPainted, NULL, FALSE);
    }
}

void repaint(const RECT* area) {
    if (!hPainted) return;
    RECT all;
    GetClientRect(hPainted, &all);
    const RECT& r = area ? *area : all;
    HRGN rgn = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    mark_stale(rgn);
    if (rgn) DeleteObject(rgn);
}

// Only the pixels a line covered or now covers change with a tick: the
// start of its rectangle, as far as its text reaches.
void repaint_moved_lines(int before, int after) {
    if (!hPainted) return;
    HRGN moved = CreateRectRgn(0, 0, 0, 0), one = CreateRectRgn(0, 0, 0, 0);
    int ticks[2] = {before, after};
    for (int i = 0; i < 15 && moved && one; ++i) {
        for (int t : ticks) {
            int o = bg_offset(i, t);
            if (!bg_visible(o)) continue;
            int left = px(340 - o), right = px(640 - o), top = 90 + 18 * i;
            if (left + lineWidth[i] < right) right = left + lineWidth[i];
            SetRectRgn(one, left, px(top), right, px(top + 16));
            CombineRgn(moved, moved, one, RGN_OR);
        }
    }
    mark_stale(one ? moved : NULL);
    if (moved) DeleteObject(moved);
    if (one) DeleteObject(one);
}

// Text extents plus room for a glyph's overhang; the whole rectangle when
// they cannot be measured.
static void measure_lines() {
    HDC dc = dcFrame ? dcFrame : GetDC(hPainted);
    HGDIOBJ old = dc ? SelectObject(dc, fMono) : NULL;
    for (int i = 0; i < 15; ++i) {
        SIZE size;
        bool measured = dc && GetTextExtentPoint32W(dc, BG_CODE[i], static_cast<int>(wlen(BG_CODE[i])), &size);
        lineWidth[i] = measured ? size.cx + px(4) : px(300);
    }
    if (dc) SelectObject(dc, old);
    if (dc && dc != dcFrame) ReleaseDC(hPainted, dc);
}

void fit_frame_buffer() {
    RECT client;
    if (!hPainted || !GetClientRect(hPainted, &client) || client.right <= 0 || client.bottom <= 0)
        return;
    if (dcFrame && frameSize.cx == client.right && frameSize.cy == client.bottom) return;
    free_frame_buffer();
    HDC screen = GetDC(hPainted);
    if (!screen) return;
    dcFrame = CreateCompatibleDC(screen);
    bmFrame = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(hPainted, screen);
    if (!dcFrame || !bmFrame) {
        free_frame_buffer();
        return;
    }
    bmFrameOld = SelectObject(dcFrame, bmFrame);
    frameSize.cx = client.right;
    frameSize.cy = client.bottom;
    repaint(NULL);
}

// Composes what changed since the frame was last composed, and only that.
static void bring_frame_up_to_date() {
    RECT box;
    if (!dcFrame) return;
    if (!allStale && (!rgnStale || GetRgnBox(rgnStale, &box) == NULLREGION)) return;
    SelectClipRgn(dcFrame, allStale ? NULL : rgnStale);
    paint_client(dcFrame);
    SelectClipRgn(dcFrame, NULL);
    if (rgnStale) SetRectRgn(rgnStale, 0, 0, 0, 0);
    allStale = false;
}

void paint_window(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (dc && dcFrame) {
        bring_frame_up_to_date();
        const RECT& r = ps.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, dcFrame, r.left, r.top,
               SRCCOPY);
    } else if (dc) {
        paint_client(dc);  // no memory for the frame: straight to the window
    }
    EndPaint(w, &ps);
}

void paint_text_child(const DRAWITEMSTRUCT* item) {
    if (!dcFrame || !hPainted) return;
    bring_frame_up_to_date();
    POINT at = {0, 0};
    MapWindowPoints(item->hwndItem, hPainted, &at, 1);
    const RECT& r = item->rcItem;
    BitBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, dcFrame, at.x + r.left,
           at.y + r.top, SRCCOPY);
}

void make_paint_tools(HWND w) {
    hPainted = w;
    HFONT old[5];
    for (int i = 0; i < 5; ++i) old[i] = *FONTS[i];
    fSubtitle = make_font(px(14), 400, L"Segoe UI");
    fBody = make_font(px(13), 400, L"Segoe UI");
    fSmall = make_font(px(10), 400, L"Segoe UI");
    fMono = make_font(px(13), 400, L"Consolas");
    fIcon = make_font(px(42), 700, L"Segoe UI Variable Display");
    for (HFONT f : old)
        if (f) DeleteObject(f);
    if (!hbrCard) hbrCard = CreateSolidBrush(PALETTE[C_CARD].pale);
    if (!hbrSurface) hbrSurface = CreateSolidBrush(PALETTE[C_SURFACE].pale);
    fit_frame_buffer();
    measure_lines();
    repaint(NULL);
}

void free_paint_tools() {
    for (HFONT* f : FONTS) {
        if (*f) DeleteObject(*f);
        *f = NULL;
    }
    if (hbrCard) DeleteObject(hbrCard);
    if (hbrSurface) DeleteObject(hbrSurface);
    hbrCard = hbrSurface = NULL;
    free_frame_buffer();
    if (rgnStale) DeleteObject(rgnStale);
    rgnStale = NULL;
    allStale = false;
    hPainted = NULL;
    g_keys = false;
}
