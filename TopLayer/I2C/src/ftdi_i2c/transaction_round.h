// The rounds of a checked transaction (I2C_Transfer): its messages cut into
// rounds that each go to the chip in one round trip (round_trip.h), each
// round's stream and the reading of its answers.
//
// Between the round trip's framing: in the first round, the lines released
// for the bus free time, their levels read, and the start; then the items in
// order, one answer byte each (the device's acknowledge of an address or
// data byte, or a data byte read); in the last round, the stop.
//
// The master drives SDA only low while a device may drive it: SDA is
// released (an input) for every acknowledge bit of the device, for the last
// bit of a byte that ends in a 1, for the bytes a device sends and for the
// master's NACK. Conditions hold each level for the minimum of the bus mode
// of the channel's rate.
#pragma once

#include <cstdint>

#include "round_trip.h"
#include "stream_writer.h"
#include "tavrel_i2c.h"
#include "transfer_timing.h"

namespace i2c_transfer {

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

// How far the transaction got: messages carried out with every acknowledge
// right, and the first failure on the bus.
struct Progress {
    uint32_t completed;
    FT_STATUS failure;
};

// Bits of the pin levels that an idle bus has high: SCL and SDA (as the data
// input reads it).
constexpr uint8_t IDLE_LINES = PIN_SCL | PIN_SDA_IN;

// The round that begins at `begin`: as many items as fit into one USB write
// of at most 64 KiB whose bus time stays well inside the read timeout; at
// least one. Its lengths are those of the stream that writeRound builds.
Round planRound(const I2C_Message* messages, uint32_t count, const TransferTiming& timing,
                Cursor begin);

// The round's stream, framing included.
void writeRound(StreamWriter& out, const I2C_Message* messages, const TransferTiming& timing,
                const Round& round, const Framing& framing);

// Goes through a round's answers (`reply` as the round trip delivered it) in
// the order of its items: acknowledges are checked, bytes read are stored,
// and the first failure ends the walk (what the bus did after it is not
// looked at).
void takeAnswers(const I2C_Message* messages, const Round& round, const uint8_t* reply,
                 Progress* progress);

}  // namespace i2c_transfer
