// What each chip type has, in one table: the channels with an MPSSE engine,
// the engine's optional features, its clocks and the USB link. Every layer
// asks this table instead of testing type codes.
#pragma once

#include <cstdint>

struct Mid_ChipProfile {
    uint32_t deviceType;  // the driver's type code; 0 for the profile of an unlisted type
    // Bit n set: the channel whose location ends in n (the low four bits of
    // LocId) has an MPSSE engine. 0: no channel has one.
    uint16_t engineChannels;
    bool upperPins;           // eight upper pins (0x82, 0x83)
    bool threePhaseClocking;  // 0x8C, 0x8D
    bool driveOnlyZero;       // 0x9E
    bool adaptiveClocking;    // 0x96, 0x97
    // The bit clock's base with divide-by-5 off (0x8A), and with it on (0x8B)
    // or fixed. A chip without the switch has fastBaseHz 0: its base is
    // always slowBaseHz.
    uint32_t fastBaseHz;
    uint32_t slowBaseHz;
    uint32_t masterClockHz;  // the engine reads one command byte per cycle
    // The USB link at the chip's own speed: one frame (full speed) or
    // microframe (high speed), and the most bytes it carries each way on an
    // otherwise idle bus. A high-speed chip behind a full-speed port runs at
    // full speed; the list entry's high-speed flag (Flags bit 1) tells.
    uint32_t usbFrameNs;
    uint32_t usbBytesPerFrame;
};

// The profile of `deviceType`; never null. A type the table does not list
// (type 5, or 0 for a handle not initialised yet) gets a profile without
// engine channels, so that a device list never offers it; a handle of such
// a type that is set up anyway is driven with the 60 MHz engine's clocks and
// three-phase clocking, without upper-pin limits or drive-only-zero.
const Mid_ChipProfile* Mid_ChipProfileOf(uint32_t deviceType);

// Whether the chip has a divide-by-5 switch (else its base is fixed).
inline bool Mid_HasDivideBy5(const Mid_ChipProfile& profile) {
    return profile.fastBaseHz != 0;
}

// Whether the channel at `locId` of a chip with this profile has an engine.
inline bool Mid_HasEngineAt(const Mid_ChipProfile& profile, uint32_t locId) {
    return (profile.engineChannels >> (locId & 0xF) & 1) != 0;
}
