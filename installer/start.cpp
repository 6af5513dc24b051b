// Where the setup program starts when built with MinGW-w64, in place of the C
// runtime's start-up code. The program reads its own command line
// (CommandLineToArgvW) and has no static constructors, thread-local data or
// atexit functions, so that code would be weight without use; the few C
// library functions it calls live in msvcrt.dll, which sets itself up when
// it loads. cmake/no-crt-startup.ld makes the link fail should any of those
// needs appear.
#include <windows.h>

extern "C" int wmain();

extern "C" void kelvo_start() {
    // ExitProcess, not a return: a return would end only this thread, and a
    // system library's worker thread could keep the process alive.
    ExitProcess(static_cast<UINT>(wmain()));
}
