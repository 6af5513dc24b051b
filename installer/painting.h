// Drawing of the setup window: palette, fonts, the look the system asks for,
// the frame composed off-screen, the buttons and the drifting code lines.
#pragma once
#include "kelvo.h"

// What the system's settings make of the window's look. Painting reads only
// this; it is read at start and whenever a setting changes.
struct look_settings {
    int high_contrast;  // system colours, no background lines
    int animate;        // the background lines drift with the tick
};
extern look_settings g_look;
// Reads the settings into g_look; 1 when the look changed.
int read_look();
// Pins the look, whatever the system says (NULL: follow the system again).
// Wine keeps no high-contrast flag, so tests set it here.
void force_look(const look_settings* look);

// Every layout number is in 96-DPI units; px() converts one for the
// window's DPI where it meets the platform, and nowhere else.
extern int g_dpi;
inline int px(int v) { return MulDiv(v, g_dpi, 96); }

// Set by keys that move the focus or act, cleared by a click: only then does
// the focused button show that it has the focus.
extern bool g_keys;

extern HFONT fBody;

// The command buttons, and the two children that hold the page texts for
// screen readers (painted as part of the frame).
enum { ID_NEXT = 1001, ID_BACK, ID_CLOSE, ID_INSTALL, ID_UPDATE, ID_UNINSTALL, ID_BROWSE, ID_OPEN };
enum { ID_WELCOME_TEXT = 1011, ID_RESULT_TEXT = 1012 };

// Fonts, brushes and the off-screen frame of window w at g_dpi; made at
// creation and again when the DPI changes, released at destruction.
void make_paint_tools(HWND w);
void free_paint_tools();
// Fits the off-screen frame to the client size (after a resize or DPI change).
void fit_frame_buffer();
// Marks an area of the client (NULL: all of it) as changed: it is composed
// anew before it is next shown, and invalidated (without erase).
void repaint(const RECT* area);
// A tick from `before` to `after`: marks as changed where the background
// lines were and now are, all of it within their band (rows 90 to 360).
void repaint_moved_lines(int before, int after);

// WM_PAINT: the changed parts composed off-screen, the update copied in one step.
void paint_window(HWND w);
// WM_DRAWITEM of a text child: its part of the same off-screen frame.
void paint_text_child(const DRAWITEMSTRUCT* item);
// Brush and colours for WM_CTLCOLORBTN (button true) and WM_CTLCOLORSTATIC of child c.
HBRUSH control_colours(HDC dc, HWND c, bool button);

extern const wchar_t WELCOME[];
// Page 1's line on what is installed already; empty when nothing is.
extern wchar_t g_installed_line[96];
// What page 2 shows under its mark.
const wchar_t* result_text();
