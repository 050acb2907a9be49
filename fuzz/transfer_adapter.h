// The `transfer` target's side of the virtual adapter: the scenario it loads
// (one channel, the model's devices on its bus, the input's fault rules), and
// what it reads back after every step: the devices and lines from the
// adapter's snapshot, the driver calls from the call log and the warnings and
// bus events from the transcript.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "transfer_model.h"

namespace transfer_fuzz {

struct Chip {
    uint32_t type;
    uint32_t rate;
    uint32_t options;
};

// One fault rule of the scenario: the nth call of an entry point (counted
// from the scenario's load) and its effect, as JSON members.
struct FaultRule {
    std::string call;
    uint64_t nth;
    std::string effect;  // e.g. "\"take\": 11, \"status\": 4"
};

// Loads the scenario; aborts when the adapter refuses it (a fault of the target).
void loadScenario(const Chip& chip, const std::vector<FaultRule>& rules);

// Loads a scenario's text (another target's bus), as above.
void loadScenarioText(const std::string& scenario);

struct Snapshot {
    BusState devices;
    bool sclHigh = false;
    bool sdaHigh = false;
    bool queuesEmpty = false;  // the host's receive queue and the chip's reply buffer
};

Snapshot snapshot();

// The driver calls since the last look.
struct Calls {
    std::map<std::string, uint64_t> counts;  // per entry point
    bool anyFailed = false;                  // a call returned a nonzero status
    std::vector<Bytes> replies;              // the bytes of each successful FT_Read
};

// The transcript since the last look.
struct Events {
    std::vector<std::string> warnings;
    std::string lastBusEvent;  // the last start, stop, address or byte
};

// Reads the call log and the transcript since the last look and empties them.
void takeLogs(Calls* calls, Events* events);

// Appends bytes to the channel's receive queue.
void injectReply(const Bytes& bytes);

}  // namespace transfer_fuzz
