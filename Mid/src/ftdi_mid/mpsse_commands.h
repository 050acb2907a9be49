// The MPSSE command bytes this library sends, and the low-pin map of the
// engine acting as I2C master. Shared by the channel and I2C layers.
#pragma once

#include <cstdint>

#include "tavrel_i2c.h"

// Opcodes. Each is followed on the wire by the parameter bytes noted.
constexpr uint8_t MPSSE_SET_LOW_PINS = 0x80;    // value, direction
constexpr uint8_t MPSSE_READ_LOW_PINS = 0x81;   // answers one byte
constexpr uint8_t MPSSE_SET_HIGH_PINS = 0x82;   // value, direction
constexpr uint8_t MPSSE_READ_HIGH_PINS = 0x83;  // answers one byte
constexpr uint8_t MPSSE_LOOPBACK_ON = 0x84;
constexpr uint8_t MPSSE_LOOPBACK_OFF = 0x85;
constexpr uint8_t MPSSE_SET_DIVISOR = 0x86;  // divisor low byte, high byte
constexpr uint8_t MPSSE_SEND_IMMEDIATE = 0x87;
constexpr uint8_t MPSSE_DIV5_OFF = 0x8A;
constexpr uint8_t MPSSE_DIV5_ON = 0x8B;
constexpr uint8_t MPSSE_3PHASE_ON = 0x8C;
constexpr uint8_t MPSSE_3PHASE_OFF = 0x8D;
constexpr uint8_t MPSSE_ADAPTIVE_ON = 0x96;
constexpr uint8_t MPSSE_ADAPTIVE_OFF = 0x97;
constexpr uint8_t MPSSE_DRIVE_ZERO_ONLY = 0x9E;  // low-pin mask, high-pin mask
constexpr uint8_t MPSSE_BAD_COMMAND_1 = 0xAA;
constexpr uint8_t MPSSE_BAD_COMMAND_2 = 0xAB;
constexpr uint8_t MPSSE_BITS_OUT_POS = 0x12;  // bit count - 1, data byte
constexpr uint8_t MPSSE_BITS_OUT_NEG = 0x13;  // bit count - 1, data byte
constexpr uint8_t MPSSE_BITS_IN_POS = 0x22;   // bit count - 1; answers one byte
constexpr uint8_t MPSSE_BITS_IN_NEG = 0x26;   // sampled on the falling edge; as 0x22

// The engine's answer to an opcode it does not know: this byte, then the opcode.
constexpr uint8_t MPSSE_BAD_COMMAND_ECHO = 0xFA;

// Low pins.
constexpr uint8_t PIN_SCL = 0x01;
constexpr uint8_t PIN_SDA_OUT = 0x02;
constexpr uint8_t PIN_SDA_IN = 0x04;
constexpr uint8_t PIN_LOW4 = 0x10;
constexpr uint8_t PIN_CLOCK_RETURN = 0x80;  // low pin 7, wired to SCL for clock stretching

// Direction bytes of the low pins.
constexpr uint8_t DIR_SCL_SDA_OUT = PIN_SCL | PIN_SDA_OUT | PIN_LOW4;  // 0x13
constexpr uint8_t DIR_SCL_OUT_SDA_IN = PIN_SCL | PIN_LOW4;             // 0x11
constexpr uint8_t DIR_RELEASED = PIN_LOW4;                             // 0x10

// A low-pin state: sent as MPSSE_SET_LOW_PINS, value, direction.
struct PinState {
    uint8_t value;
    uint8_t direction;
};

constexpr PinState PINS_SCL_HIGH_SDA_HIGH = {0x03, DIR_SCL_SDA_OUT};
constexpr PinState PINS_SCL_HIGH_SDA_LOW = {0x01, DIR_SCL_SDA_OUT};
constexpr PinState PINS_SCL_LOW_SDA_LOW = {0x00, DIR_SCL_SDA_OUT};
constexpr PinState PINS_SCL_LOW_SDA_HIGH = {0x02, DIR_SCL_SDA_OUT};
constexpr PinState PINS_SCL_LOW_SDA_INPUT = {0x00, DIR_SCL_OUT_SDA_IN};
constexpr PinState PINS_RELEASED = {0x03, DIR_RELEASED};
constexpr PinState PINS_INITIAL = {0x13, DIR_SCL_SDA_OUT};

// Pins that the drive-only-zero command makes open-drain: the three I2C pins
// of the low byte, no upper pin.
constexpr uint8_t DRIVE_ZERO_LOW_MASK = PIN_SCL | PIN_SDA_OUT | PIN_SDA_IN;  // 0x07
constexpr uint8_t DRIVE_ZERO_HIGH_MASK = 0x00;

// The drive-only-zero low mask of a channel with `options` on a chip that has
// the command: the I2C pins with CONF_DRIVE_ONLY_ZERO, SCL alone with clock
// stretching (so that the chip never drives SCL high against a device that
// holds it low), else none (no command is sent).
constexpr uint8_t driveZeroLowMask(uint32_t options) {
    uint8_t mask = (options & CONF_DRIVE_ONLY_ZERO) != 0 ? DRIVE_ZERO_LOW_MASK : 0;
    if ((options & CONF_CLOCK_STRETCHING) != 0) mask |= PIN_SCL;
    return mask;
}
