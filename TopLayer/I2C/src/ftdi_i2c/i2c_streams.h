// Building blocks of the I2C layer's MPSSE command streams, shared by the
// byte primitives, the fast transfers and the device transfers so that every
// path puts the same bytes on the wire.
//
// Each append function writes its block at `out` and returns the position
// just behind it; the caller provides the room (the lengths below).
#pragma once

#include <cstdint>

#include "mpsse_commands.h"

namespace i2c_stream {

// Lengths of the blocks, in bytes.
constexpr uint32_t PIN_STATE_LENGTH = 3;
constexpr uint32_t CONDITION_LENGTH = 31 * PIN_STATE_LENGTH;  // start or stop: 93
constexpr uint32_t BITS_OUT_LENGTH = PIN_STATE_LENGTH + 3;    // pin state, opcode, count, data
constexpr uint32_t BITS_IN_LENGTH = PIN_STATE_LENGTH + 2;     // pin state, opcode, count
constexpr uint32_t ACK_IN_LENGTH = BITS_IN_LENGTH;            // one bit in
constexpr uint32_t ACK_OUT_LENGTH = BITS_OUT_LENGTH;          // one bit out
constexpr uint32_t BYTE_PRIMITIVE_LENGTH = BITS_OUT_LENGTH + ACK_IN_LENGTH + 1;  // 12
constexpr uint32_t ADDRESS_BLOCK_LENGTH = BITS_OUT_LENGTH + ACK_IN_LENGTH;       // 11

// The data byte behind a one-bit MPSSE_BITS_OUT_POS: its most significant bit
// is the bit sent, so SDA low acknowledges and SDA high does not.
constexpr uint8_t MASTER_ACK = 0x00;
constexpr uint8_t MASTER_NACK = 0x80;

// The command that clocks out the master's acknowledge bit. With three-phase
// clocking the data is valid on both clock edges, and the bit goes out with
// MPSSE_BITS_OUT_POS. Without it that command changes SDA just as SCL rises,
// where the device samples: the device would see SDA high (not acknowledged)
// and SDA moving while SCL is high. There the bit goes out with
// MPSSE_BITS_OUT_NEG, which sets SDA while SCL is still low.
constexpr uint8_t ackOutOpcode(bool threePhase) {
    return threePhase ? MPSSE_BITS_OUT_POS : MPSSE_BITS_OUT_NEG;
}

// Bit 0 of the answer to a one-bit read of the device's acknowledge: set when
// the device left SDA high (not acknowledged).
constexpr uint8_t ACK_BIT_MASK = 0x01;

constexpr uint8_t BITS_PER_BYTE = 8;

// The count byte of the bit commands is the number of bits minus one.
constexpr uint8_t bitCountByte(uint8_t bits) {
    return static_cast<uint8_t>(bits - 1);
}

// The address byte on the bus: the 7-bit address shifted left, cut to 8 bits,
// with the direction in bit 0 (1 for a read).
constexpr uint8_t addressByte(uint32_t address, bool isRead) {
    return static_cast<uint8_t>(((address << 1) | (isRead ? 1u : 0u)) & 0xFFu);
}

inline uint8_t* appendPinState(uint8_t* out, PinState state, unsigned times = 1) {
    for (unsigned i = 0; i < times; ++i) {
        *out++ = MPSSE_SET_LOW_PINS;
        *out++ = state.value;
        *out++ = state.direction;
    }
    return out;
}

// Start condition: SDA falls while SCL is high, then SCL goes low. The
// repetitions hold each level for that many engine commands.
inline uint8_t* appendStart(uint8_t* out) {
    out = appendPinState(out, PINS_SCL_HIGH_SDA_HIGH, 10);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_LOW, 20);
    return appendPinState(out, PINS_SCL_LOW_SDA_LOW, 1);
}

// Stop condition: SDA rises while SCL is high, then both lines are released
// to the pull-ups.
inline uint8_t* appendStop(uint8_t* out) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_LOW, 10);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_LOW, 10);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_HIGH, 10);
    return appendPinState(out, PINS_RELEASED, 1);
}

// The master takes SDA and clocks out the `bits` most significant bits of
// `value`, changing on the falling edge.
inline uint8_t* appendBitsOut(uint8_t* out, uint8_t bits, uint8_t value) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_HIGH);
    *out++ = MPSSE_BITS_OUT_NEG;
    *out++ = bitCountByte(bits);
    *out++ = value;
    return out;
}

// The master lets go of SDA and clocks in `bits` bits driven by the device.
inline uint8_t* appendBitsIn(uint8_t* out, uint8_t bits) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_INPUT);
    *out++ = MPSSE_BITS_IN_POS;
    *out++ = bitCountByte(bits);
    return out;
}

// The device's acknowledge bit: one bit in.
inline uint8_t* appendAckIn(uint8_t* out) {
    return appendBitsIn(out, 1);
}

// The master's answer to a byte it read: MASTER_ACK or MASTER_NACK, clocked
// out with `opcode` (ackOutOpcode).
inline uint8_t* appendAckOut(uint8_t* out, uint8_t opcode, uint8_t answer) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_HIGH);
    *out++ = opcode;
    *out++ = bitCountByte(1);
    *out++ = answer;
    return out;
}

// One byte out and the device's acknowledge, answered at once: 12 bytes.
inline uint8_t* appendWriteBytePrimitive(uint8_t* out, uint8_t value) {
    out = appendBitsOut(out, BITS_PER_BYTE, value);
    out = appendAckIn(out);
    *out++ = MPSSE_SEND_IMMEDIATE;
    return out;
}

// One byte in, handed to the host at once, then the master's answer: 12 bytes.
inline uint8_t* appendReadBytePrimitive(uint8_t* out, uint8_t ackOpcode, uint8_t answer) {
    out = appendBitsIn(out, BITS_PER_BYTE);
    *out++ = MPSSE_SEND_IMMEDIATE;
    return appendAckOut(out, ackOpcode, answer);
}

}  // namespace i2c_stream
