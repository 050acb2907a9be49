// Process-lifetime hooks: the driver is loaded before main and released at exit.
// A Windows DLL build does the same work from DllMain.
#include "infra.h"

#if defined(_WIN32) && defined(TAVREL_DLL_ENTRY)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) Init_libMPSSE();
    if (reason == DLL_PROCESS_DETACH) Cleanup_libMPSSE();
    return TRUE;
}

#else

__attribute__((constructor)) static void my_init(void) {
    Init_libMPSSE();
}

__attribute__((destructor)) static void my_exit(void) {
    Cleanup_libMPSSE();
}

#endif
