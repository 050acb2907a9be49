// Restarting the engine of an initialised I2C channel: the way out of a
// command that a cut or failed write left it waiting inside, whose missing
// parameters would otherwise be taken from the next bytes written.
#include <cstdint>

#include "command_io.h"
#include "handle_record.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

// The longest set-up: divide-by-5, divisor, three-phase, drive-only-zero,
// low pins, adaptive clocking, upper pins.
constexpr uint32_t kMaxSetUpLength = 1 + 3 + 1 + 3 + 3 + 1 + 3;

}  // namespace

FT_STATUS Mid_RestartEngine(FT_HANDLE handle) {
    Mid_HandleRecord channel{};
    if (!Mid_LookUpHandle(handle, &channel) || !channel.initialised || !channel.clockSet) {
        return FT_INVALID_PARAMETER;
    }
    // Out of MPSSE mode and back: the engine drops a pending command and
    // starts with its power-up settings, every pin an input.
    FT_STATUS status = Mid_ResetMPSSE(handle);
    if (status == FT_OK) status = Mid_EnableMPSSEIn(handle);
    if (status != FT_OK) return mid::failed(status);

    uint8_t setUp[kMaxSetUpLength];
    uint32_t length = 0;
    auto put = [&](uint8_t value) { setUp[length++] = value; };
    const Mid_ChipProfile& chip = *Mid_ChipProfileOf(channel.deviceType);
    if (Mid_HasDivideBy5(chip)) put(channel.slowBase ? MPSSE_DIV5_ON : MPSSE_DIV5_OFF);
    put(MPSSE_SET_DIVISOR);
    put(static_cast<uint8_t>(channel.divisor & 0xFF));
    put(static_cast<uint8_t>(channel.divisor >> 8));
    if (channel.threePhase) put(MPSSE_3PHASE_ON);
    const uint8_t driveZeroMask = driveZeroLowMask(channel.options);
    if (chip.driveOnlyZero && driveZeroMask != 0) {
        put(MPSSE_DRIVE_ZERO_ONLY);
        put(driveZeroMask);
        put(DRIVE_ZERO_HIGH_MASK);
    }
    put(MPSSE_SET_LOW_PINS);
    put(PINS_RELEASED.value);
    put(PINS_RELEASED.direction);
    if (channel.stretching) put(MPSSE_ADAPTIVE_ON);
    if (channel.upperPinsSet && chip.upperPins) {
        put(MPSSE_SET_HIGH_PINS);
        put(channel.upperValue);
        put(channel.upperDirection);
    }

    uint32_t taken = 0;
    status = mid::writeBytes(handle, setUp, length, &taken);
    if (status != FT_OK) return mid::failed(status);
    if (taken != length) return FT_IO_ERROR;
    Mid_NoteEngineKnown(handle);
    return FT_OK;
}
