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

// Bus traffic from its own start to its own stop: the messages of one
// transaction, or the part of one on either side of a block read's count
// byte (see I2C_MSG_RECV_LEN), whose length must reach the host before the
// rest can be clocked.
struct Job {
    I2C_Message* messages;
    uint32_t count;
    // messages[0] goes on with a read whose count byte ended the job before:
    // its item 0 is the acknowledge of that byte, with no start and no address.
    bool continues;
    // The job ends after the eight bits of its last byte read, with no answer
    // to it and no stop: the bus waits, SCL low, for the job that continues it.
    bool holds;
};

// A place in a list of jobs: item 0 of a message is its address byte, item
// n its data byte n - 1.
struct Cursor {
    uint32_t job;
    uint32_t message;
    uint32_t item;
};

// What a round covers: from `begin` to the item before `end`.
struct Round {
    Cursor begin;
    Cursor end;        // job == the job count: none
    uint32_t lastJob;  // the job of the round's last item
    uint32_t streamLength;
    uint32_t replyLength;
    uint32_t waitCount;  // wait points in its stream (stretching channels)
};

// How far a job got: messages carried out with every acknowledge right, and
// its first failure on the bus.
struct JobOutcome {
    uint32_t completed;
    FT_STATUS failure;
};

// Bits of the pin levels that an idle bus has high: SCL and SDA (as the data
// input reads it).
constexpr uint8_t IDLE_LINES = PIN_SCL | PIN_SDA_IN;

// The same on a channel's timing: on a stretching channel SCL is read on low
// pin 7, the wire that follows the line itself (behind the diode of types 6
// and 7, pin 0 reads its own level).
constexpr uint8_t idleLines(const TransferTiming& timing) {
    return timing.stretching ? PIN_CLOCK_RETURN | PIN_SDA_IN : IDLE_LINES;
}

// The round that begins at `begin` (at the start of a job, or inside one):
// as many items as fit into one USB write of at most 64 KiB whose bus time
// stays well inside the read timeout, at least one. A job that would not fit
// whole goes to the next round, unless it is the round's first; a job that
// holds ends its round. Its lengths are those of the stream that writeRound
// builds.
Round planRound(const Job* jobs, uint32_t jobCount, const TransferTiming& timing, Cursor begin);

// The round's stream, framing included.
void writeRound(StreamWriter& out, const Job* jobs, const TransferTiming& timing,
                const Round& round, const Framing& framing);

// Goes through a round's answers (`reply` as the round trip delivered it) in
// the order of its items: each job's acknowledges are checked and its bytes
// read are stored, until the job's first failure; the answers of a job that
// has failed are passed over (the bus did what the stream said, but nothing
// of it counts).
void takeAnswers(const Job* jobs, const Round& round, const TransferTiming& timing,
                 const uint8_t* reply, JobOutcome* outcomes);

// Whether the round ended with job `job` unfinished (its stop not sent).
bool endsInside(const Round& round, uint32_t job);

}  // namespace i2c_transfer
