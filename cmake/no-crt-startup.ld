/* Added to the link of the setup programs, which start at installer/start.cpp
   without the C runtime's start-up code: each of these would silently never
   run (or, for auto-imported data, never be fixed up) without that code. */
ASSERT(__DTOR_LIST__ - __CTOR_LIST__ == 16, "a static constructor needs the C runtime's start-up code, which this program does not run (installer/start.cpp)")
ASSERT(___crt_xt_end__ == ___crt_xc_start__, "a C runtime initialiser or TLS callback needs the start-up code, which this program does not run (installer/start.cpp)")
ASSERT(___tls_end__ == ___tls_start__, "thread-local data needs the C runtime's start-up code, which this program does not run (installer/start.cpp)")
ASSERT(__rt_psrelocs_size == 0, "data imported from a DLL without dllimport needs the start-up code's relocator, which this program does not run (installer/start.cpp)")
ASSERT(!DEFINED(__imp_atexit) && !DEFINED(__imp__onexit), "atexit functions need the C runtime's exit code, which this program does not run (installer/start.cpp)")
