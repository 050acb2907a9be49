// How long the conditions of a checked transaction hold each level, and what
// a bit and a command byte cost on the bus, for an initialised channel.
#pragma once

#include <cstdint>

#include "mid.h"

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

// The timing of an initialised channel, from its record: the minimums of the
// bus mode of its bit rate.
TransferTiming transferTiming(const Mid_HandleRecord& channel);

}  // namespace i2c_transfer
