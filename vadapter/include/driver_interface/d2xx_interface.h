// The D2XX driver's interface as the stand-in drivers implement it: the
// virtual adapter, the bench's instant driver, the fuzz driver and the
// Windows decoy. This file holds the handle and status types, the status
// values, the device-list record and the calling convention;
// d2xx_entry_points.h beside it declares the 16 entry points.
//
// It is written apart from the library's own declarations of the driver
// (Infra/src/ftdi_infra/d2xx_api.h) on purpose. The stand-ins are the ground
// truth of the tests: a wrong layout or calling convention shared by both
// sides would pass every test, so each side states the record's layout for
// itself and the two are checked against the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// On 32-bit Windows the entry points are __stdcall; elsewhere they use the
// platform's C convention. A stand-in built with a wrong convention on
// purpose defines D2XX_STANDIN_CALL itself before including this header.
#if !defined(D2XX_STANDIN_CALL)
#if defined(_WIN32) && !defined(_WIN64)
#define D2XX_STANDIN_CALL __stdcall
#else
#define D2XX_STANDIN_CALL
#endif
#endif

namespace d2xx {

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
// where a pointer has 4 bytes, 104 (the handle aligned to 8) where it has 8.
struct DeviceRecord {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    Handle ftHandle;
};
static_assert(offsetof(DeviceRecord, Flags) == 0);
static_assert(offsetof(DeviceRecord, Type) == 4);
static_assert(offsetof(DeviceRecord, ID) == 8);
static_assert(offsetof(DeviceRecord, LocId) == 12);
static_assert(offsetof(DeviceRecord, SerialNumber) == 16);
static_assert(offsetof(DeviceRecord, Description) == 32);
static_assert(offsetof(DeviceRecord, ftHandle) == 96);
static_assert(sizeof(DeviceRecord) == (sizeof(void*) == 4 ? 100 : 104),
              "the device record has the driver's layout");

// Flags of a device-list entry.
constexpr uint32_t kFlagOpen = 0x1;
constexpr uint32_t kFlagHighSpeed = 0x2;

}  // namespace d2xx
