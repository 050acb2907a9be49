// The command-mode sensor's protocol, shared by the two tools.
//
// At power-up the sensor opens a short command window. A write of
// CMD_ENTER_COMMAND_MODE 0x00 0x00 inside it puts the sensor into command mode;
// there every command is a command byte and two data bytes, and a one-byte read
// returns the response to the last command. Every command-mode byte begins
// with the bits 10; measurement data outside command mode begins with 00
// (fresh) or 01 (stale), so the success response can never be mistaken for it.
#pragma once

#include <cstdint>

constexpr uint8_t CMD_ENTER_COMMAND_MODE = 0xA0;  // then 0x00 0x00
constexpr uint8_t CMD_WRITE_ADDRESS = 0x5C;       // then 0x00, the new address
constexpr uint8_t CMD_LEAVE_COMMAND_MODE = 0x80;  // then 0x00 0x00
constexpr uint8_t RESPONSE_SUCCESS = 0x81;

// The top two bits of a byte read from the sensor.
constexpr uint8_t SENSOR_STATUS_MASK = 0xC0;
constexpr uint8_t SENSOR_STATUS_COMMAND_MODE = 0x80;  // 10: a command-mode response
constexpr uint8_t SENSOR_STATUS_STALE = 0x40;         // 01: measurement already read
