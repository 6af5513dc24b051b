// One at a time, per user: one setup window, and one install or uninstall.
#pragma once
#include "kelvo.h"

// Waits (painting and ticking the thread's windows meanwhile) until no other
// install or uninstall of this user runs, at most 3 minutes. The turn's handle
// when it is ours, NULL when the wait ran out.
HANDLE take_install_turn();
// Ends a turn taken with take_install_turn; NULL does nothing.
void give_install_turn(HANDLE turn);

// Holds the turn from its creation to the end of the enclosing block.
struct install_turn {
    HANDLE held;
    install_turn() : held(take_install_turn()) {}
    ~install_turn() { give_install_turn(held); }
    install_turn(const install_turn&) = delete;
    install_turn& operator=(const install_turn&) = delete;
};

// For a start without arguments: 1 when a setup window of this user is open
// already, which is then restored and brought to the front; 0 when this start
// is to show the window itself (it then marks the window as open until the
// process ends).
int activate_running_window();
