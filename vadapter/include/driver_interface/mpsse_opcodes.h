// The MPSSE engine's command set as the stand-ins emulate it: the opcodes by
// name and one table of them, with the parameter bytes that follow each one that
// the virtual adapter carries out. The adapter's engine and chip profiles
// and the bench's instant driver take their opcodes from here. The library
// names its opcodes in its own sources, so that a wrong value here is caught
// by the tests instead of being shared by both sides.
#pragma once

#include <array>
#include <cstdint>

namespace mpsse {

// Bit commands: bits most significant first; the opcode's flags say which
// way data moves and on which edge data out changes.
constexpr uint8_t kFlagOutOnFalling = 0x01;
constexpr uint8_t kFlagInOnFalling = 0x04;
constexpr uint8_t kFlagShiftOut = 0x10;
constexpr uint8_t kFlagShiftIn = 0x20;
constexpr uint8_t kBitsOutRising = 0x12;   // length, data
constexpr uint8_t kBitsOutFalling = 0x13;  // length, data
constexpr uint8_t kBitsInRising = 0x22;    // length
constexpr uint8_t kBitsInFalling = 0x26;   // length
// Bits out and in at once: data out changes on one edge, data in is
// sampled on the other.
constexpr uint8_t kBitsOutFallingInRising = 0x33;  // length, data
constexpr uint8_t kBitsOutRisingInFalling = 0x36;  // length, data
// Pins.
constexpr uint8_t kSetLowPins = 0x80;  // value, direction
constexpr uint8_t kReadLowPins = 0x81;
constexpr uint8_t kSetHighPins = 0x82;  // value, direction
constexpr uint8_t kReadHighPins = 0x83;
// Loopback, clock and flush.
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;  // low byte, high byte
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kWaitGpioHigh = 0x88;  // waits until low pin 5 reads high
constexpr uint8_t kWaitGpioLow = 0x89;   // ... until it reads low
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kDivideBy5On = 0x8B;
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kClockBits = 0x8E;   // pulses - 1: clocks without data
constexpr uint8_t kClockBytes = 0x8F;  // count low, high: 8 * (1 + count) pulses
constexpr uint8_t kClockUntilHigh = 0x94;
constexpr uint8_t kClockUntilLow = 0x95;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kClockBytesUntilHigh = 0x9C;
constexpr uint8_t kClockBytesUntilLow = 0x9D;
constexpr uint8_t kDriveZeroOnly = 0x9E;  // low pins mask, high pins mask
// The engine's answer to a bad opcode: this byte, then the opcode.
constexpr uint8_t kBadCommand = 0xFA;

// The data-shifting commands (bytes and bits, in and out, either edge)
// occupy this range; only the bit commands above are carried out.
constexpr uint8_t kFirstShift = 0x10;
constexpr uint8_t kLastShift = 0x6F;

struct Opcode {
    uint8_t code;
    // Bytes after the opcode; -1: a real command that the virtual adapter
    // does not carry out (it answers it as a bad command, with a warning).
    int8_t parameters;
};

// clang-format off
constexpr std::array kOpcodes = {
    Opcode{kBitsOutRising, 2},
    Opcode{kBitsOutFalling, 2},
    Opcode{kBitsInRising, 1},
    Opcode{kBitsInFalling, 1},
    Opcode{kBitsOutFallingInRising, 2},
    Opcode{kBitsOutRisingInFalling, 2},
    Opcode{kSetLowPins, 2},
    Opcode{kReadLowPins, 0},
    Opcode{kSetHighPins, 2},
    Opcode{kReadHighPins, 0},
    Opcode{kLoopbackOn, 0},
    Opcode{kLoopbackOff, 0},
    Opcode{kSetDivisor, 2},
    Opcode{kSendImmediate, 0},
    Opcode{kWaitGpioHigh, 0},
    Opcode{kWaitGpioLow, 0},
    Opcode{kDivideBy5Off, 0},
    Opcode{kDivideBy5On, 0},
    Opcode{kThreePhaseOn, 0},
    Opcode{kThreePhaseOff, 0},
    Opcode{kClockBits, 1},
    Opcode{kClockBytes, 2},
    Opcode{kClockUntilHigh, -1},
    Opcode{kClockUntilLow, -1},
    Opcode{kAdaptiveOn, 0},
    Opcode{kAdaptiveOff, 0},
    Opcode{kClockBytesUntilHigh, -1},
    Opcode{kClockBytesUntilLow, -1},
    Opcode{kDriveZeroOnly, 2},
};
// clang-format on

// The table's entry for `code`, or null for a byte that is no opcode here.
constexpr const Opcode* find(uint8_t code) {
    for (const Opcode& op : kOpcodes) {
        if (op.code == code) return &op;
    }
    return nullptr;
}

// Parameter bytes of each opcode that the adapter carries out, -1 for every
// other byte: indexed by the byte, for the engine's parser.
constexpr std::array<int8_t, 256> kModelledParameters = [] {
    std::array<int8_t, 256> counts{};
    counts.fill(-1);
    for (const Opcode& op : kOpcodes) {
        counts[op.code] = op.parameters;
    }
    return counts;
}();

// A real command of the engine that the adapter does not carry out.
constexpr bool isUnmodelled(uint8_t code) {
    if (code >= kFirstShift && code <= kLastShift) return kModelledParameters[code] < 0;
    const Opcode* op = find(code);
    return op != nullptr && op->parameters < 0;
}

}  // namespace mpsse
