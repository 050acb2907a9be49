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

// The rate the engine's clock must run at. Unless CONF_NO_3PHASE is set, the
// engine rate is 1.5 times the bus rate asked for (rounded down), because
// three-phase clocking spends 1.5 clock periods on every bit. A chip without
// three-phase clocking spends one period per bit, so its clock runs at the bus
// rate itself: the scaling is taken back, exactly, by rounding 2/3 of the
// engine rate up.
uint32_t engineClockRate(uint32_t deviceType, uint32_t engineRate, uint32_t options) {
    if ((options & CONF_NO_3PHASE) != 0 || Mid_HasThreePhaseClocking(deviceType)) return engineRate;
    return static_cast<uint32_t>((uint64_t{engineRate} * 2 + 2) / 3);
}

// How the engine's clock reaches a rate: type 4 has no divide-by-5 switch
// and its base is always 6 MHz; the others divide when the rate is low
// enough.
struct ClockSetting {
    bool hasDivideBy5;
    bool slowBase;
    uint32_t base;
    uint32_t divisor;
};

bool clockSettingFor(uint32_t deviceType, uint32_t clockRate, ClockSetting* setting) {
    setting->hasDivideBy5 = deviceType != DEVICE_TYPE_4;
    setting->slowBase = !setting->hasDivideBy5 || clockRate <= kSlowBase;
    setting->base = setting->slowBase ? kSlowBase : kFastBase;
    if (clockRate == 0 || clockRate > setting->base || setting->base / clockRate - 1 > 0xFFFF) {
        return false;
    }
    setting->divisor = setting->base / clockRate - 1;
    return true;
}

}  // namespace

FT_STATUS Mid_SetClock(FT_HANDLE handle, uint32_t deviceType, uint32_t clockRate) {
    ClockSetting setting{};
    // A rate above the base, or one whose divisor does not fit 16 bits, cannot
    // be reached: it is refused before anything is sent.
    if (!clockSettingFor(deviceType, clockRate, &setting)) return FT_INVALID_PARAMETER;

    if (setting.hasDivideBy5) {
        const uint8_t command = setting.slowBase ? MPSSE_DIV5_ON : MPSSE_DIV5_OFF;
        const FT_STATUS status = writeCommand(handle, &command, 1);
        if (status != FT_OK) return failed(status);
    }
    const uint8_t command[] = {MPSSE_SET_DIVISOR, static_cast<uint8_t>(setting.divisor & 0xFF),
                               static_cast<uint8_t>((setting.divisor >> 8) & 0xFF)};
    return writeCommand(handle, command, sizeof command);
}

bool Mid_HasThreePhaseClocking(uint32_t deviceType) {
    return deviceType != DEVICE_TYPE_4;
}

FT_STATUS FT_InitChannel(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate, uint32_t latency,
                         uint32_t options) {
    uint32_t deviceType = 0;
    return Mid_InitChannelOfType(protocol, handle, engineRate, latency, options, &deviceType);
}

FT_STATUS Mid_InitChannelOfType(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate,
                                uint32_t latency, uint32_t options, uint32_t* deviceType) {
    if (engineRate == 0 || engineRate > kMaxEngineRate || latency > kMaxLatency) {
        return FT_INVALID_PARAMETER;
    }

    FT_STATUS status;
    if ((status = Mid_GetFtDeviceType(handle, deviceType)) != FT_OK) return failed(status);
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
    const uint32_t clockRate = engineClockRate(*deviceType, engineRate, options);
    if ((status = Mid_SetClock(handle, *deviceType, clockRate)) != FT_OK) return failed(status);
    ClockSetting setting{};
    clockSettingFor(*deviceType, clockRate, &setting);
    Mid_RecordClock(handle, setting.base / (setting.divisor + 1));
    Infra_Sleep(kSettleAfterClockMs);
    if ((status = Mid_SetDeviceLoopbackState(handle, kLoopbackOff)) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_EmptyDeviceInputBuff(handle)) != FT_OK) return failed(status);

    if (protocol != PROTOCOL_I2C) return FT_OK;
    if ((status = Mid_SetGPIOLow(handle, PINS_INITIAL.value, PINS_INITIAL.direction)) != FT_OK) {
        return failed(status);
    }
    if (*deviceType == DEVICE_TYPE_8 && (options & CONF_DRIVE_ONLY_ZERO) != 0) {
        if ((status = setDriveOnlyZero(handle)) != FT_OK) return failed(status);
    }
    return FT_OK;
}
