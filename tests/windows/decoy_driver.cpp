// A stand-in driver that makes itself known: a DLL with the driver's file name
// and all 16 entry points that lists one device described as "decoy driver",
// opens nothing, and, when TAVREL_DECOY_MARKER names a file, creates that file
// as soon as it is loaded. Built twice: with the driver's own calling
// convention as a planted ftd2xx.dll, and with the C convention as a driver
// that the calling-convention probe must tell apart.
#include <windows.h>

#include <cstdint>
#include <cstring>

// The control case names the C convention before the stand-ins' declarations
// would take the driver's.
#if defined(DECOY_CDECL)
#define D2XX_STANDIN_CALL __cdecl
#endif
#include "driver_interface/d2xx_entry_points.h"

#define DECOY_ENTRY extern "C" __declspec(dllexport) d2xx::Status D2XX_STANDIN_CALL

namespace {

using d2xx::DeviceRecord;
using d2xx::kDeviceNotFound;
using d2xx::kOk;

void leaveMarker() {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("TAVREL_DECOY_MARKER", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) leaveMarker();
    return TRUE;
}

DECOY_ENTRY FT_GetLibraryVersion(uint32_t* version) {
    *version = 0;
    return kOk;
}

DECOY_ENTRY FT_CreateDeviceInfoList(uint32_t* numDevices) {
    *numDevices = 1;
    return kOk;
}

DECOY_ENTRY FT_GetDeviceInfoList(DeviceRecord* list, uint32_t* numDevices) {
    DeviceRecord decoy = {};
    decoy.Type = 8;
    decoy.LocId = 0x11;
    std::strcpy(decoy.SerialNumber, "DECOY");
    std::strcpy(decoy.Description, "decoy driver");
    if (*numDevices >= 1) list[0] = decoy;
    *numDevices = 1;
    return kOk;
}

DECOY_ENTRY FT_Open(int, void**) {
    return kDeviceNotFound;
}
DECOY_ENTRY FT_Close(void*) {
    return kOk;
}
DECOY_ENTRY FT_ResetDevice(void*) {
    return kOk;
}
DECOY_ENTRY FT_Purge(void*, uint32_t) {
    return kOk;
}
DECOY_ENTRY FT_SetUSBParameters(void*, uint32_t, uint32_t) {
    return kOk;
}
DECOY_ENTRY FT_SetChars(void*, uint8_t, uint8_t, uint8_t, uint8_t) {
    return kOk;
}
DECOY_ENTRY FT_SetTimeouts(void*, uint32_t, uint32_t) {
    return kOk;
}
DECOY_ENTRY FT_SetLatencyTimer(void*, uint8_t) {
    return kOk;
}
DECOY_ENTRY FT_SetBitMode(void*, uint8_t, uint8_t) {
    return kOk;
}
DECOY_ENTRY FT_GetQueueStatus(void*, uint32_t*) {
    return kOk;
}
DECOY_ENTRY FT_Read(void*, void*, uint32_t, uint32_t*) {
    return kOk;
}
DECOY_ENTRY FT_Write(void*, void*, uint32_t, uint32_t*) {
    return kOk;
}
DECOY_ENTRY FT_GetDeviceInfo(void*, uint32_t*, uint32_t*, char*, char*, void*) {
    return kOk;
}
