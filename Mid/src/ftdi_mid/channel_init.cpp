// Brings an open channel into MPSSE mode as an I2C master, and sets its clock.
#include <cstdint>

#include "command_io.h"
#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

using mid::failed;
using mid::writeCommand;

constexpr uint32_t kMaxEngineRate = 30000000;
constexpr uint32_t kMaxLatency = 255;
constexpr uint32_t kFastBase = 30000000;  // divide-by-5 off
constexpr uint32_t kSlowBase = 6000000;   // divide-by-5 on
constexpr uint32_t kUsbTransferSize = 65536;
constexpr uint32_t kTimeoutMs = 5000;
constexpr uint32_t kSettleAfterSyncMs = 50;
constexpr uint32_t kSettleAfterClockMs = 20;
constexpr uint8_t kLoopbackOn = 1;
constexpr uint8_t kLoopbackOff = 0;

// The I2C lines drive only low and float high, leaving high to the pull-ups.
FT_STATUS setDriveOnlyZero(FT_HANDLE handle) {
    const uint8_t command[] = {MPSSE_DRIVE_ZERO_ONLY, DRIVE_ZERO_LOW_MASK, DRIVE_ZERO_HIGH_MASK};
    return writeCommand(handle, command, sizeof command);
}

}  // namespace

FT_STATUS Mid_SetClock(FT_HANDLE handle, uint32_t deviceType, uint32_t engineRate) {
    // Type 4 has no divide-by-5 switch; the others divide when the rate is low enough.
    const bool hasDivideBy5 = deviceType != DEVICE_TYPE_4;
    const bool divideBy5 = hasDivideBy5 && engineRate <= kSlowBase;
    const uint32_t base = divideBy5 ? kSlowBase : kFastBase;

    // The divisor has 16 bits: a rate it cannot reach is refused before anything is sent.
    if (engineRate == 0 || base / engineRate - 1 > 0xFFFF) return FT_INVALID_PARAMETER;
    const uint32_t divisor = base / engineRate - 1;

    if (hasDivideBy5) {
        const uint8_t command = divideBy5 ? MPSSE_DIV5_ON : MPSSE_DIV5_OFF;
        const FT_STATUS status = writeCommand(handle, &command, 1);
        if (status != FT_OK) return failed(status);
    }
    const uint8_t command[] = {MPSSE_SET_DIVISOR, static_cast<uint8_t>(divisor & 0xFF),
                               static_cast<uint8_t>((divisor >> 8) & 0xFF)};
    return writeCommand(handle, command, sizeof command);
}

FT_STATUS FT_InitChannel(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate, uint32_t latency,
                         uint32_t options) {
    if (engineRate == 0 || engineRate > kMaxEngineRate || latency > kMaxLatency) {
        return FT_INVALID_PARAMETER;
    }

    FT_STATUS status;
    uint32_t deviceType = 0;
    if ((status = Mid_GetFtDeviceType(handle, &deviceType)) != FT_OK) return failed(status);
    if ((status = Mid_ResetDevice(handle)) != FT_OK) return failed(status);
    if ((status = Mid_PurgeDevice(handle)) != FT_OK) return failed(status);
    if ((status = Mid_SetUSBParameters(handle, kUsbTransferSize, kUsbTransferSize)) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_SetDeviceSpecialChar(handle, 0, 0, 0, 0)) != FT_OK) return failed(status);
    if ((status = Mid_SetDeviceTimeOut(handle, kTimeoutMs, kTimeoutMs)) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_SetLatencyTimer(handle, static_cast<uint8_t>(latency))) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_ResetMPSSE(handle)) != FT_OK) return failed(status);
    if ((status = Mid_EnableMPSSEIn(handle)) != FT_OK) return failed(status);

    // Loopback joins the data output to the data input inside the chip while
    // host and engine are brought into step and the clock is set.
    if ((status = Mid_SetDeviceLoopbackState(handle, kLoopbackOn)) != FT_OK) return failed(status);
    if ((status = Mid_SyncMPSSE(handle)) != FT_OK) return failed(status);
    Infra_Sleep(kSettleAfterSyncMs);
    if ((status = Mid_SetClock(handle, deviceType, engineRate)) != FT_OK) return failed(status);
    Infra_Sleep(kSettleAfterClockMs);
    if ((status = Mid_SetDeviceLoopbackState(handle, kLoopbackOff)) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_EmptyDeviceInputBuff(handle)) != FT_OK) return failed(status);

    if (protocol != PROTOCOL_I2C) return FT_OK;
    if ((status = Mid_SetGPIOLow(handle, PINS_INITIAL.value, PINS_INITIAL.direction)) != FT_OK) {
        return failed(status);
    }
    if (deviceType == DEVICE_TYPE_8 && (options & CONF_DRIVE_ONLY_ZERO) != 0) {
        if ((status = setDriveOnlyZero(handle)) != FT_OK) return failed(status);
    }
    return FT_OK;
}
