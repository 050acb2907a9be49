// A channel's settings as the fronts ask for them and the daemon holds them:
// the bus rate, the latency timer, the option bits (CONF_NO_3PHASE,
// CONF_DRIVE_ONLY_ZERO, CONF_CLOCK_STRETCHING) and the stretch limit. The
// defaults are those every front starts from, so that clients of one daemon
// meet the same settings unless they ask for others.
#pragma once

#include <cstdint>
#include <string>

namespace bus_access {

// Which settings a client insists on; the others it takes as the channel has them.
constexpr uint32_t kGivenRate = 0x1;
constexpr uint32_t kGivenLatency = 0x2;
constexpr uint32_t kGivenOptions = 0x4;
constexpr uint32_t kGivenStretchLimit = 0x8;
constexpr uint32_t kGivenAll = 0xF;

constexpr uint32_t kDefaultRate = 100000;           // Hz
constexpr uint8_t kDefaultLatencyMs = 2;            // replies come back with send-immediate anyway
constexpr uint32_t kDefaultStretchLimitUs = 25000;  // the library's after I2C_InitChannel
constexpr uint32_t kKnownOptions = 0x7;             // the CONF_ bits of the public header

struct Settings {
    uint32_t given = kGivenAll;
    uint32_t clockRate = kDefaultRate;
    uint8_t latencyTimer = kDefaultLatencyMs;
    uint32_t options = 0;
    uint32_t stretchLimitUs = kDefaultStretchLimitUs;  // how long a device may hold SCL low
};

// Empty when a client asking for `asked` may share a channel set up with
// `held`; otherwise a sentence that names the first setting that differs, with
// both values ("the channel runs at 100000 Hz, this client asks for 400000 Hz").
std::string settings_conflict(const Settings& held, const Settings& asked);

// The settings a channel is set up with for a first client: what it gives,
// the defaults for the rest.
Settings completed(const Settings& asked);

// A one-line description for logs ("400000 Hz, latency 2 ms, clock stretching").
std::string describe(const Settings& settings);

}  // namespace bus_access
