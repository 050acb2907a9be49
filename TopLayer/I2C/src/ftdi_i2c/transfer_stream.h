// The command streams of a checked transaction (I2C_Transfer): the messages
// cut into rounds, each one USB write whose answers come back in one USB read.
//
// A round's stream begins with a bad opcode and ends with another and a
// send-immediate, so that its answers begin with the engine's echo of the
// first and end with the echo of the second: answers that belong elsewhere
// (left in the receive queue, or cut short) do not line up with them.
// Between the two: in the first round, the lines released for the bus free
// time, their levels read, and the start; then the items in order, one
// answer byte each (the device's acknowledge of an address or data byte, or
// a data byte read); in the last round, the stop.
//
// The master drives SDA only low while a device may drive it: SDA is
// released (an input) for every acknowledge bit of the device, for the last
// bit of a byte that ends in a 1, for the bytes a device sends and for the
// master's NACK. Conditions hold each level for the minimum of the bus mode
// of the channel's rate.
#pragma once

#include <cstdint>

#include "i2c.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace i2c_transfer {

// How long a condition holds each level, in pin-state commands.
struct ConditionHolds {
    uint32_t busFree;     // both lines released, before the start
    uint32_t sclLow;      // SCL low before a condition begins, and after a start
    uint32_t startSetup;  // SCL high with SDA high, before a repeated start
    uint32_t startHold;   // SCL high with SDA low, after a (repeated) start
    uint32_t stopSetup;   // SCL high with SDA low, before the stop
};

struct TransferTiming {
    ConditionHolds holds;
    uint64_t bitPicoseconds;      // one bus bit
    uint64_t commandPicoseconds;  // one command byte in the engine (a master-clock cycle)
};

// The timing of an initialised channel, from its record.
TransferTiming transferTiming(const Mid_HandleRecord& channel);

// A place in the transaction: item 0 of a message is its address byte, item
// n its data byte n - 1.
struct Cursor {
    uint32_t message;
    uint32_t item;
};

struct Round {
    Cursor begin;  // first item
    Cursor end;    // the item after the last (message == count: none)
    bool opens;    // the first round: pin read and start
    bool closes;   // the last round: it ends with the stop
    uint32_t streamLength;
    uint32_t replyLength;
};

// The answers around a round's items.
constexpr uint32_t ECHO_LENGTH = 2;  // each echo: MPSSE_BAD_COMMAND_ECHO, opcode
constexpr uint8_t HEAD_OPCODE = MPSSE_BAD_COMMAND_1;
constexpr uint8_t TAIL_OPCODE = MPSSE_BAD_COMMAND_2;

// Bit 0 of an acknowledge answer: set when nobody pulled SDA low.
constexpr uint8_t NOT_ACKNOWLEDGED = 0x01;

// The round that begins at `begin`: as many items as fit into one USB write
// of at most 64 KiB whose bus time stays well inside the read timeout; at
// least one.
Round planRound(const I2C_Message* messages, uint32_t count, const TransferTiming& timing,
                Cursor begin);

// Writes the round's stream (round.streamLength bytes) at `out`.
void buildRound(uint8_t* out, const I2C_Message* messages, uint32_t count,
                const TransferTiming& timing, const Round& round);

// A round of the stop alone, that frees the bus when a failure ends the
// transaction before its last round: at most MAX_STOP_LENGTH bytes, answered
// by the two echoes alone (once they are back, the stop has been carried out).
constexpr uint32_t MAX_STOP_LENGTH = 1024;
constexpr uint32_t STOP_REPLY_LENGTH = 2 * ECHO_LENGTH;
uint32_t buildStop(uint8_t* out, const TransferTiming& timing);

// The item after `at`.
Cursor nextItem(const I2C_Message* messages, Cursor at);

}  // namespace i2c_transfer
