// The engine's clock for a chip type: the base it divides, the divide-by-5
// switch and the 16-bit divisor.
#include <cstdint>

#include "command_io.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

using mid::failed;
using mid::writeCommand;

constexpr uint32_t kMaxDivisor = 0xFFFF;

}  // namespace

// A chip without a divide-by-5 switch (type 4) always has its fixed base;
// the others divide by 5 when the rate is low enough. The engine runs at base / (divisor
// + 1), and that is what the handle's record keeps.
FT_STATUS Mid_SetClock(FT_HANDLE handle, uint32_t deviceType, uint32_t clockRate) {
    const Mid_ChipProfile& chip = *Mid_ChipProfileOf(deviceType);
    const bool hasDivideBy5 = Mid_HasDivideBy5(chip);
    const bool slowBase = !hasDivideBy5 || clockRate <= chip.slowBaseHz;
    const uint32_t base = slowBase ? chip.slowBaseHz : chip.fastBaseHz;
    // A rate above the base, or one whose divisor does not fit 16 bits, cannot
    // be reached: it is refused before anything is sent.
    if (clockRate == 0 || clockRate > base || base / clockRate - 1 > kMaxDivisor) {
        return FT_INVALID_PARAMETER;
    }
    const uint32_t divisor = base / clockRate - 1;

    if (hasDivideBy5) {
        const uint8_t command = slowBase ? MPSSE_DIV5_ON : MPSSE_DIV5_OFF;
        const FT_STATUS status = writeCommand(handle, &command, 1);
        if (status != FT_OK) return failed(status);
    }
    const uint8_t command[] = {MPSSE_SET_DIVISOR, static_cast<uint8_t>(divisor & 0xFF),
                               static_cast<uint8_t>((divisor >> 8) & 0xFF)};
    const FT_STATUS status = writeCommand(handle, command, sizeof command);
    if (status == FT_OK) {
        Mid_RecordClock(handle, base / (divisor + 1));
        Mid_RecordClockSetting(handle, slowBase, static_cast<uint16_t>(divisor));
    }
    return status;
}
