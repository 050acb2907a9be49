// How long the conditions of a checked transaction hold each level, and what
// a bit and a command byte cost on the bus, for an initialised channel.
#pragma once

#include <cstdint>

#include "mid.h"
#include "stream_writer.h"

namespace i2c_transfer {

// How long a condition holds each level, in pin-state commands.
struct ConditionHolds {
    uint32_t busFree;     // both lines released, before the start
    uint32_t sclLow;      // SCL low before a condition begins, and after a start
    uint32_t startSetup;  // SCL high with SDA high, before a repeated start
    uint32_t startHold;   // SCL high with SDA low, after a (repeated) start
    uint32_t stopSetup;   // SCL high with SDA low, before the stop
};

// The engine's bit clock: three-phase data clocking and the divisor.
struct BitClock {
    bool threePhase;
    uint16_t divisor;
};

struct TransferTiming {
    ConditionHolds holds;
    uint64_t bitPicoseconds;      // one bus bit
    uint64_t commandPicoseconds;  // one command byte in the engine (a master-clock cycle)
    // When the channel's own clock breaks a minimum of the bus mode (SCL
    // high or low too short), the checked streams set `clock` at their start
    // and put `channel` back at their end.
    bool clockChange;
    BitClock clock;
    BitClock channel;
    // Clock stretching on the channel (see stretch_wait.h): the limit of one
    // stretch and the latency timer, the longest the chip holds answers back.
    bool stretching;
    uint32_t stretchLimitUs;
    uint32_t latencyMs;
};

// The timing of an initialised channel, from its record: the minimums of the
// bus mode of its bit rate (standard mode up to 100 kHz, fast mode up to
// 400 kHz, fast mode plus up to 1 MHz; nothing is changed above 1 MHz, which
// no mode covers), and the bit clock that meets them: the channel's own when
// it does, else the fastest one that does and is not faster than the
// channel's bit rate, with three-phase clocking off or, where the channel may
// have it, on.
TransferTiming transferTiming(const Mid_HandleRecord& channel);

// The commands that set the transactions' clock, and those that put the
// channel's back (nothing when the channel's own clock serves).
void writeClockSet(StreamWriter& out, const TransferTiming& timing);
void writeClockRestore(StreamWriter& out, const TransferTiming& timing);

}  // namespace i2c_transfer
