// One at a time, per user. The named objects live in the session's own
// namespace; the user's name is part of each name, since an object another
// user made there is not ours to open and must not stop us.
#include "install_turn.h"
#include "http_client.h"
#include "text_util.h"

namespace {

const DWORD TURN_WAIT_MS = 3 * 60 * 1000;

// "Local\KelvoSetup.<what>.<user name>"; without the user part when the name
// cannot be read.
void object_name(wchar_t* out, size_t cap, const wchar_t* what) {
    wcopy(out, cap, L"Local\\KelvoSetup.");
    wappend(out, cap, what);
    wappend(out, cap, L".");
    wchar_t user[257];
    DWORD len = 257;
    if (GetUserNameW(user, &len)) wappend(out, cap, user);
}

}  // namespace

HANDLE take_install_turn() {
    wchar_t name[300];
    object_name(name, 300, L"Turn");
    HANDLE turn = CreateMutexW(NULL, FALSE, name);
    if (!turn) return NULL;
    // A turn already held by this thread is taken again at once (the mutex
    // counts), so a nested install or uninstall never waits for itself.
    ULONGLONG end = GetTickCount64() + TURN_WAIT_MS;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
        DWORD r = MsgWaitForMultipleObjects(1, &turn, FALSE, left,
                                            QS_PAINT | QS_TIMER | QS_SENDMESSAGE);
        // A holder that died without giving the turn back has given it all the same.
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return turn;
        if (r != WAIT_OBJECT_0 + 1 || left == 0) break;
        pump_paint_and_timer();
    }
    CloseHandle(turn);
    return NULL;
}

void give_install_turn(HANDLE turn) {
    if (!turn) return;
    ReleaseMutex(turn);
    CloseHandle(turn);
}

int activate_running_window() {
    wchar_t name[300];
    object_name(name, 300, L"Window");
    // The first window's process owns this mark for its whole life; the
    // system frees it when that process ends, however it ends. Ours is kept
    // open for the same reason.
    HANDLE mark = CreateMutexW(NULL, TRUE, name);
    if (!mark || GetLastError() != ERROR_ALREADY_EXISTS) return 0;
    // The first one may still be creating its window; if it ends meanwhile,
    // the mark passes to this start, which shows the window itself.
    for (int tries = 0; tries < 100; ++tries) {
        HWND running = FindWindowW(L"KelvoSetup", NULL);
        if (running) {
            // Sent with a time limit: a window in a wait takes sent messages
            // at once, and a hung one does not hang this start.
            if (IsIconic(running))
                SendMessageTimeoutW(running, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 2000, NULL);
            SetForegroundWindow(running);
            CloseHandle(mark);
            return 1;
        }
        DWORD r = WaitForSingleObject(mark, 50);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return 0;
    }
    return 0;  // marked, but no window showed: better two windows than none
}
