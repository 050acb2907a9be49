// Library lifetime of the Windows DLL: the driver is loaded when a process
// attaches the DLL and released when it detaches. The static library and the
// other platforms' shared library use the constructor and destructor of
// lifetime.cpp instead.
#include "infra.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) Init_libMPSSE();
    if (reason == DLL_PROCESS_DETACH) Cleanup_libMPSSE();
    return TRUE;
}
