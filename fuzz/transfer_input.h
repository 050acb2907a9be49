// The `transfer` target's input, decoded (encoding in fuzz/README.md): the
// chip, then steps, each an I2C_Transfer or an I2C_InitChannel, with the
// fault rules the driver applies to the step's own calls and the bytes queued
// in the receive queue before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer_adapter.h"
#include "transfer_model.h"

namespace transfer_fuzz {

struct MessageSpec {
    uint32_t address;
    bool read;
    uint32_t length;
    Bytes data;  // a write's bytes
};

// A fault rule for the step's calls: `nth` counts the calls of `call` from
// the step's start (from 1).
struct StepRule {
    std::string call;
    uint32_t nth;
    std::string effect;  // JSON members, as FaultRule::effect
};

enum class Queued : uint8_t {
    kNothing,
    kEarlierReply,  // a copy of an earlier round's reply, whole or skewed
    kFramedReply,   // a reply framed exactly as this transaction's, with stale data
    kRawBytes,      // any bytes
};

struct Step {
    bool init = false;  // I2C_InitChannel instead of a transaction
    std::vector<MessageSpec> messages;
    std::vector<StepRule> rules;
    Queued queued = Queued::kNothing;
    uint8_t queuedA = 0;  // kEarlierReply: which reply; kFramedReply: the pin levels
    uint8_t queuedB = 0;  // kEarlierReply: the skew; kFramedReply: the data's seed
    Bytes raw;            // kRawBytes
};

struct Program {
    Chip chip;
    std::vector<Step> steps;
};

Program decode(const uint8_t* data, size_t size);

// The chip and settings a selector byte names (byte 0 of an input).
Chip chipOf(uint8_t selector);

// The fault rule that five input bytes describe (README.md).
StepRule ruleOf(const uint8_t (&bytes)[5]);

// One line that says what a step does, for the trace and the findings.
std::string describe(const Step& step);

}  // namespace transfer_fuzz
