// The driver's side of the boundary: status values, the device-list record,
// the handle type and the calling convention of the 16 entry points.
#pragma once

#include <cstdint>

namespace vd2xx {

using Status = uint32_t;
using Handle = void*;

// The driver's status numbering.
constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kDeviceNotOpened = 3;
constexpr Status kIoError = 4;
constexpr Status kInsufficientResources = 5;
constexpr Status kInvalidParameter = 6;
constexpr Status kInvalidArgs = 16;
constexpr Status kNotSupported = 17;
constexpr Status kOtherError = 18;

// One entry of the driver's device list, in the driver's layout: 100 bytes
// where a pointer has 4 bytes, 104 (with padding) where it has 8.
struct DeviceRecord {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    Handle ftHandle;
};
static_assert(sizeof(DeviceRecord) == (sizeof(void*) == 4 ? 100 : 104),
              "the device record has the driver's layout");

constexpr uint32_t kFlagOpen = 0x1;
constexpr uint32_t kFlagHighSpeed = 0x2;

}  // namespace vd2xx

// On 32-bit Windows the entry points are __stdcall and are exported under
// their plain names through the module definition file; elsewhere they use
// the C convention and default visibility (a version script picks the exports).
#if defined(_WIN32) && !defined(_WIN64)
#define VD2XX_CALL __stdcall
#else
#define VD2XX_CALL
#endif

#if defined(_WIN32)
#define VD2XX_ENTRY extern "C"
#else
#define VD2XX_ENTRY extern "C" __attribute__((visibility("default")))
#endif
