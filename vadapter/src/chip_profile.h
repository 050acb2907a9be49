// What a channel's chip can do, from its driver type code and list entry:
// whether it has an MPSSE engine, its master clock, the commands it lacks,
// and its USB speed.
#pragma once

#include <array>
#include <cstdint>

#include "driver_interface/mpsse_opcodes.h"
#include "modeled_time.h"
#include "scenario.h"

namespace vd2xx {

struct ChipProfile {
    uint32_t type = 8;
    bool hasEngine = true;
    bool echo = true;                    // answers bad opcodes with 0xFA, opcode
    bool fixedBase = false;              // type 4: 12 MHz master clock, no divide-by-5 switch
    Time masterTick = kMasterTick60MHz;  // one engine cycle: the cost of a command byte
    Time usbFrame = kHighSpeedMicroframe;
    uint32_t usbFrameBytes = 13 * 512;  // what a frame carries each way
    unsigned packetPayload = 510;       // reply bytes that fill one USB packet
    std::array<bool, 256> lacks{};      // opcodes answered as bad commands

    static ChipProfile of(const DeviceConfig& device);

    // The frames that a transfer of `bytes` takes one way: at least one.
    uint32_t framesFor(uint32_t bytes) const {
        return bytes <= usbFrameBytes ? 1 : (bytes - 1) / usbFrameBytes + 1;
    }
};

inline ChipProfile ChipProfile::of(const DeviceConfig& device) {
    ChipProfile chip;
    chip.type = device.type;
    chip.echo = device.echo;
    const unsigned channel = device.locid & 0xF;
    switch (device.type) {
        case 4:
            chip.hasEngine = channel == 1;
            chip.fixedBase = true;
            chip.masterTick = kMasterTick12MHz;
            for (uint8_t op : {mpsse::kDivideBy5Off, mpsse::kDivideBy5On, mpsse::kThreePhaseOn,
                               mpsse::kThreePhaseOff, mpsse::kClockBits, mpsse::kClockBytes,
                               mpsse::kAdaptiveOn, mpsse::kAdaptiveOff, mpsse::kDriveZeroOnly}) {
                chip.lacks[op] = true;
            }
            break;
        case 6:
        case 7:
            chip.hasEngine = channel == 1 || channel == 2;
            chip.lacks[mpsse::kDriveZeroOnly] = true;
            // The quad-channel chip has no upper pins: their commands are
            // answered as commands it lacks.
            if (device.type == 7) {
                chip.lacks[mpsse::kSetHighPins] = chip.lacks[mpsse::kReadHighPins] = true;
            }
            break;
        case 8:
            chip.hasEngine = true;
            break;
        default:
            chip.hasEngine = false;
            break;
    }
    // A high-speed chip behind a full-speed port runs at full speed: the
    // list entry's high-speed flag decides the frame length and what a frame
    // carries: 13 packets of 512 bytes per 125 us microframe at high speed,
    // 19 of 64 per 1 ms frame at full speed.
    const bool highSpeed = (device.flags & kFlagHighSpeed) != 0;
    chip.usbFrame = highSpeed ? kHighSpeedMicroframe : kFullSpeedFrame;
    chip.usbFrameBytes = highSpeed ? 13 * 512 : 19 * 64;
    chip.packetPayload = highSpeed ? 510 : 62;
    return chip;
}

}  // namespace vd2xx
