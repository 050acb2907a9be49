// The chip types' profiles; see chip_profile.h.
#include "chip_profile.h"

#include <cstdint>

namespace {

constexpr uint32_t kFastBase = 30000000;  // 60 MHz master clock halved, divide-by-5 off
constexpr uint32_t kSlowBase = 6000000;   // divide-by-5 on, and type 4's only base
constexpr uint32_t kFastMaster = 60000000;
constexpr uint32_t kType4Master = 12000000;
constexpr uint32_t kFullSpeedFrameNs = 1000000;  // 1 ms frame
constexpr uint32_t kHighSpeedFrameNs = 125000;   // 125 us microframe
constexpr uint32_t kFullSpeedFrameBytes = 19 * 64;
constexpr uint32_t kHighSpeedFrameBytes = 13 * 512;

constexpr uint16_t channels(uint32_t first, uint32_t last) {
    uint16_t mask = 0;
    for (uint32_t channel = first; channel <= last; ++channel) {
        mask = static_cast<uint16_t>(mask | 1u << channel);
    }
    return mask;
}

// Type 8 has one channel, which has the engine whatever its location says.
constexpr uint16_t kEveryLocation = 0xFFFF;

constexpr Mid_ChipProfile kProfiles[] = {
    // Older dual-channel chip: the engine on its first channel only, none of
    // the high-speed chips' extras, no divide-by-5 switch, full-speed USB.
    {.deviceType = 4,
     .engineChannels = channels(1, 1),
     .upperPins = true,
     .threePhaseClocking = false,
     .driveOnlyZero = false,
     .adaptiveClocking = false,
     .fastBaseHz = 0,
     .slowBaseHz = kSlowBase,
     .masterClockHz = kType4Master,
     .usbFrameNs = kFullSpeedFrameNs,
     .usbBytesPerFrame = kFullSpeedFrameBytes},
    // High-speed dual-channel chip.
    {.deviceType = 6,
     .engineChannels = channels(1, 2),
     .upperPins = true,
     .threePhaseClocking = true,
     .driveOnlyZero = false,
     .adaptiveClocking = true,
     .fastBaseHz = kFastBase,
     .slowBaseHz = kSlowBase,
     .masterClockHz = kFastMaster,
     .usbFrameNs = kHighSpeedFrameNs,
     .usbBytesPerFrame = kHighSpeedFrameBytes},
    // High-speed quad-channel chip: engines on the first two channels, and no
    // upper pins at all.
    {.deviceType = 7,
     .engineChannels = channels(1, 2),
     .upperPins = false,
     .threePhaseClocking = true,
     .driveOnlyZero = false,
     .adaptiveClocking = true,
     .fastBaseHz = kFastBase,
     .slowBaseHz = kSlowBase,
     .masterClockHz = kFastMaster,
     .usbFrameNs = kHighSpeedFrameNs,
     .usbBytesPerFrame = kHighSpeedFrameBytes},
    // High-speed single-channel chip, the only one with drive-only-zero. Its
    // one channel has the engine whatever location it reports.
    {.deviceType = 8,
     .engineChannels = kEveryLocation,
     .upperPins = true,
     .threePhaseClocking = true,
     .driveOnlyZero = true,
     .adaptiveClocking = true,
     .fastBaseHz = kFastBase,
     .slowBaseHz = kSlowBase,
     .masterClockHz = kFastMaster,
     .usbFrameNs = kHighSpeedFrameNs,
     .usbBytesPerFrame = kHighSpeedFrameBytes},
};

// A type the table does not list: no engine channel, so a device list never
// offers it. A handle of it that is set up regardless is driven as the
// library always drove one: the 60 MHz engine's clocks with three-phase
// clocking, upper pins, no drive-only-zero. Its link counts as full speed, so
// that nothing planned by it assumes more bandwidth than any chip has.
constexpr Mid_ChipProfile kUnlisted = {
    .deviceType = 0,
    .engineChannels = 0,
    .upperPins = true,
    .threePhaseClocking = true,
    .driveOnlyZero = false,
    .adaptiveClocking = false,
    .fastBaseHz = kFastBase,
    .slowBaseHz = kSlowBase,
    .masterClockHz = kFastMaster,
    .usbFrameNs = kFullSpeedFrameNs,
    .usbBytesPerFrame = kFullSpeedFrameBytes,
};

}  // namespace

const Mid_ChipProfile* Mid_ChipProfileOf(uint32_t deviceType) {
    for (const auto& profile : kProfiles) {
        if (profile.deviceType == deviceType) return &profile;
    }
    return &kUnlisted;
}
