// The adapter's 16 entry points as a program calls them. Elsewhere the tests
// link against the adapter and call them by name; on Windows an import
// library could not map the decorated __stdcall names, so the calls go
// through the addresses that the loaded DLL exports under the plain names.
#pragma once

#include <cstdint>

#include "driver_types.h"

#if !defined(_WIN32)

// Linked against the adapter: its own declarations.
#include "driver_interface/d2xx_entry_points.h"

#else

#include <windows.h>

namespace vt::detail {

template <typename Function>
Function driverEntry(const char* name) {
    // Loaded already: the program imports the control functions from it.
    static const HMODULE module = GetModuleHandleA("ftd2xx.dll");
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace vt::detail

#define VT_DRIVER_ENTRY(name, parameters, arguments)                               \
    inline vd2xx::Status name parameters {                                         \
        using Function = vd2xx::Status(D2XX_STANDIN_CALL*) parameters;             \
        static const Function function = vt::detail::driverEntry<Function>(#name); \
        return function arguments;                                                 \
    }

VT_DRIVER_ENTRY(FT_GetLibraryVersion, (uint32_t * version), (version))
VT_DRIVER_ENTRY(FT_CreateDeviceInfoList, (uint32_t * count), (count))
VT_DRIVER_ENTRY(FT_GetDeviceInfoList, (vd2xx::DeviceRecord * list, uint32_t* count), (list, count))
VT_DRIVER_ENTRY(FT_Open, (int deviceNumber, vd2xx::Handle* handle), (deviceNumber, handle))
VT_DRIVER_ENTRY(FT_Close, (vd2xx::Handle handle), (handle))
VT_DRIVER_ENTRY(FT_ResetDevice, (vd2xx::Handle handle), (handle))
VT_DRIVER_ENTRY(FT_Purge, (vd2xx::Handle handle, uint32_t mask), (handle, mask))
VT_DRIVER_ENTRY(FT_SetUSBParameters, (vd2xx::Handle handle, uint32_t inSize, uint32_t outSize),
                (handle, inSize, outSize))
VT_DRIVER_ENTRY(FT_SetChars,
                (vd2xx::Handle handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                 uint8_t errorEnable),
                (handle, eventChar, eventEnable, errorChar, errorEnable))
VT_DRIVER_ENTRY(FT_SetTimeouts, (vd2xx::Handle handle, uint32_t readMs, uint32_t writeMs),
                (handle, readMs, writeMs))
VT_DRIVER_ENTRY(FT_SetLatencyTimer, (vd2xx::Handle handle, uint8_t ms), (handle, ms))
VT_DRIVER_ENTRY(FT_SetBitMode, (vd2xx::Handle handle, uint8_t mask, uint8_t mode),
                (handle, mask, mode))
VT_DRIVER_ENTRY(FT_GetQueueStatus, (vd2xx::Handle handle, uint32_t* waiting), (handle, waiting))
VT_DRIVER_ENTRY(FT_Read, (vd2xx::Handle handle, void* buffer, uint32_t wanted, uint32_t* got),
                (handle, buffer, wanted, got))
VT_DRIVER_ENTRY(FT_Write, (vd2xx::Handle handle, void* buffer, uint32_t count, uint32_t* sent),
                (handle, buffer, count, sent))
VT_DRIVER_ENTRY(FT_GetDeviceInfo,
                (vd2xx::Handle handle, uint32_t* type, uint32_t* id, char* serial,
                 char* description, void* reserved),
                (handle, type, id, serial, description, reserved))

#undef VT_DRIVER_ENTRY

#endif
