// Brings an open channel into MPSSE mode, sets its clock and, for an I2C
// master, its clocking, and records what the initialisation left.
#include <algorithm>
#include <cstdint>

#include "command_io.h"
#include "handle_record.h"
#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

using mid::failed;
using mid::writeCommand;

constexpr uint32_t kMaxEngineRate = 30000000;
constexpr uint32_t kMaxLatency = 255;
constexpr uint32_t kSettleAfterSyncMs = 50;
constexpr uint32_t kSettleAfterClockMs = 20;
constexpr uint8_t kLoopbackOn = 1;
constexpr uint8_t kLoopbackOff = 0;

// The masked I2C lines drive only low and float high, leaving high to the
// pull-ups.
FT_STATUS setDriveOnlyZero(FT_HANDLE handle, uint8_t lowMask) {
    const uint8_t command[] = {MPSSE_DRIVE_ZERO_ONLY, lowMask, DRIVE_ZERO_HIGH_MASK};
    return writeCommand(handle, command, sizeof command);
}

// The wiring check of a stretching channel: SCL driven low, then released,
// each level held for about 10 us (200 pin states of 50 ns) so that the line
// has settled, and pin 7 read at the end of each. Pin 7 must follow: low,
// then high. High while SCL is driven low: nothing joins pin 7 to SCL (an
// unconnected input reads high), I2C_STATUS_NO_CLOCK_RETURN. Low at both:
// SCL is held low (a device or a short), I2C_STATUS_SCL_STUCK.
constexpr uint32_t kWiringHolds = 200;
constexpr uint32_t kWiringStreamLength = 2 * (kWiringHolds * 3 + 1) + 1;
constexpr uint32_t kWiringReplyLength = 2;

FT_STATUS checkClockReturn(FT_HANDLE handle) {
    uint8_t stream[kWiringStreamLength];
    uint32_t length = 0;
    const PinState levels[] = {
        {static_cast<uint8_t>(PINS_INITIAL.value & ~PIN_SCL), PINS_INITIAL.direction},
        PINS_INITIAL};
    for (const PinState& level : levels) {
        for (uint32_t i = 0; i < kWiringHolds; ++i) {
            stream[length++] = MPSSE_SET_LOW_PINS;
            stream[length++] = level.value;
            stream[length++] = level.direction;
        }
        stream[length++] = MPSSE_READ_LOW_PINS;
    }
    stream[length++] = MPSSE_SEND_IMMEDIATE;

    uint32_t moved = 0;
    FT_STATUS status = mid::writeBytes(handle, stream, length, &moved);
    if (status != FT_OK) return failed(status);
    if (moved != length) return failed(FT_IO_ERROR);
    uint8_t reply[kWiringReplyLength] = {};
    moved = 0;
    status = mid::readBytes(handle, reply, kWiringReplyLength, &moved);
    if (status != FT_OK) return failed(status);
    if (moved != kWiringReplyLength) return failed(FT_IO_ERROR);
    if ((reply[0] & PIN_CLOCK_RETURN) != 0) return failed(I2C_STATUS_NO_CLOCK_RETURN);
    if ((reply[1] & PIN_CLOCK_RETURN) == 0) return failed(I2C_STATUS_SCL_STUCK);
    return FT_OK;
}

// Adaptive clocking on, after the pins are set (pin 7 an input), then the
// wiring check.
FT_STATUS setUpStretching(FT_HANDLE handle) {
    const uint8_t command = MPSSE_ADAPTIVE_ON;
    const FT_STATUS status = writeCommand(handle, &command, 1);
    if (status != FT_OK) return failed(status);
    return checkClockReturn(handle);
}

// The whole set-up of a channel at `engineRate`; `deviceType` receives the
// chip type read first, and is left as it was when that read fails.
//
// Unless CONF_NO_3PHASE is set, the engine rate is a three-phase one, 1.5
// times the bus rate. A chip without three-phase clocking spends one period
// per bit, so its clock runs at the bus rate itself: two thirds of the engine
// rate rounded up, which gives back exactly the bus rate that the engine rate
// was made from.
FT_STATUS initialise(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate, uint32_t latency,
                     uint32_t options, uint32_t* deviceType) {
    if (engineRate == 0 || engineRate > kMaxEngineRate || latency > kMaxLatency) {
        return FT_INVALID_PARAMETER;
    }

    FT_STATUS status;
    if ((status = Mid_GetFtDeviceType(handle, deviceType)) != FT_OK) return failed(status);
    const Mid_ChipProfile& chip = *Mid_ChipProfileOf(*deviceType);
    // Waiting for a device that holds SCL low needs adaptive clocking.
    const bool stretching = (options & CONF_CLOCK_STRETCHING) != 0;
    if (stretching && !chip.adaptiveClocking) return failed(FT_NOT_SUPPORTED);
    if ((status = Mid_ResetDevice(handle)) != FT_OK) return failed(status);
    // The reset ends any command the engine was waiting inside.
    Mid_RecordEngineReset(handle, options, static_cast<uint8_t>(latency));
    if ((status = Mid_PurgeDevice(handle)) != FT_OK) return failed(status);
    if ((status = Mid_SetUSBParameters(handle, MID_USB_TRANSFER_SIZE, MID_USB_TRANSFER_SIZE)) !=
        FT_OK) {
        return failed(status);
    }
    if ((status = Mid_SetDeviceSpecialChar(handle, 0, 0, 0, 0)) != FT_OK) return failed(status);
    if ((status = Mid_SetDeviceTimeOut(handle, MID_READ_TIMEOUT_MS, MID_WRITE_TIMEOUT_MS)) !=
        FT_OK) {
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
    const uint32_t clockRate = (options & CONF_NO_3PHASE) != 0 || chip.threePhaseClocking
                                   ? engineRate
                                   : static_cast<uint32_t>((uint64_t{engineRate} * 2 + 2) / 3);
    if ((status = Mid_SetClock(handle, *deviceType, clockRate)) != FT_OK) return failed(status);
    Infra_Sleep(kSettleAfterClockMs);
    if ((status = Mid_SetDeviceLoopbackState(handle, kLoopbackOff)) != FT_OK) {
        return failed(status);
    }
    if ((status = Mid_EmptyDeviceInputBuff(handle)) != FT_OK) return failed(status);

    if (protocol != PROTOCOL_I2C) return FT_OK;
    if ((status = Mid_SetGPIOLow(handle, PINS_INITIAL.value, PINS_INITIAL.direction)) != FT_OK) {
        return failed(status);
    }
    const uint8_t driveZeroMask = driveZeroLowMask(options);
    if (chip.driveOnlyZero && driveZeroMask != 0) {
        if ((status = setDriveOnlyZero(handle, driveZeroMask)) != FT_OK) return failed(status);
    }
    if (stretching) return setUpStretching(handle);
    return FT_OK;
}

}  // namespace

FT_STATUS FT_InitChannel(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate, uint32_t latency,
                         uint32_t options) {
    uint32_t deviceType = 0;
    return initialise(protocol, handle, engineRate, latency, options, &deviceType);
}

FT_STATUS Mid_InitI2CMaster(FT_HANDLE handle, uint32_t busRate, uint32_t latency, uint32_t options,
                            uint32_t* engineRate) {
    // Three-phase clocking spends 1.5 engine periods on every bit, so the
    // engine runs 1.5 times as fast as the bus (rounded down, saturating where
    // 32 bits end). The rate is asked for also of a chip that lacks
    // three-phase clocking (type 4): its clock then runs at the bus rate, and
    // no three-phase command is sent.
    const bool threePhaseAsked = (options & CONF_NO_3PHASE) == 0;
    *engineRate =
        threePhaseAsked
            ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t{busRate} * 3 / 2, UINT32_MAX))
            : busRate;

    // Until this initialisation has completed, the handle counts as not
    // initialised and clocking without three-phase clocking. A handle that
    // cannot be recorded is not initialised at all.
    FT_STATUS status = Mid_RecordInitialisation(handle, 0, false, false);
    if (status != FT_OK) return status;
    uint32_t deviceType = 0;
    status = initialise(PROTOCOL_I2C, handle, *engineRate, latency, options, &deviceType);
    const bool threePhase = threePhaseAsked && Mid_ChipProfileOf(deviceType)->threePhaseClocking;
    if (status == FT_OK && threePhase) {
        const uint8_t command = MPSSE_3PHASE_ON;
        status = writeCommand(handle, &command, 1);
    }
    // The handle is known by now: recording what the initialisation left
    // takes no room.
    Mid_RecordInitialisation(handle, deviceType, status == FT_OK, status == FT_OK && threePhase);
    return status;
}
