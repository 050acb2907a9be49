// Library lifetime of the Windows DLL. Nothing is loaded from DllMain (the
// loader's lock is held there): the driver is bound quietly on the first
// use of a function that needs it (driver_state.cpp). When the DLL is
// unloaded while the process goes on, the reference that binding took is
// given back; at process exit the system releases every module itself.
// The static library and the other platforms' shared library use
// lifetime.cpp and quiet_lifetime.cpp instead.
#include "infra.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) Infra_ReleaseQuietBinding();
    return TRUE;
}
