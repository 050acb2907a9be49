/*
 * Compares, completes and describes channel settings. The given bits of a request mark the values
 * its client insists on. completed() fills the others with defaults and marks the result as fully
 * given, while settings_conflict() weighs a request against held settings and returns the first
 * difference as a sentence. No state is kept between calls.
 */
#include "settings.h"

#include <cstdio>

#include "tavrel_i2c.h"

namespace bus_access {
namespace {

struct OptionName {
    uint32_t bit;
    const char* name;
};
constexpr OptionName kOptionNames[] = {
    {CONF_NO_3PHASE, "three-phase clocking off (CONF_NO_3PHASE)"},
    {CONF_DRIVE_ONLY_ZERO, "drive-only-zero (CONF_DRIVE_ONLY_ZERO)"},
    {CONF_CLOCK_STRETCHING, "clock stretching (CONF_CLOCK_STRETCHING)"},
};

std::string on_off(bool on) {
    return on ? "on" : "off";
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// The bits in asked.given gate each comparison; held.given is not read. Rate comes first, then
// options, stretch limit and latency, so a client that differs in both rate and latency is told
// about the rate alone.
std::string settings_conflict(const Settings& held, const Settings& asked) {
    if ((asked.given & kGivenRate) && asked.clockRate != held.clockRate) {
        return "the channel runs at " + std::to_string(held.clockRate) +
               " Hz, this client asks for " + std::to_string(asked.clockRate) + " Hz";
    }
    if ((asked.given & kGivenOptions) && asked.options != held.options) {
        for (const auto& option : kOptionNames) {
            const bool heldOn = (held.options & option.bit) != 0;
            const bool askedOn = (asked.options & option.bit) != 0;
            if (heldOn != askedOn) {
                return std::string("the channel has ") + option.name + " " + on_off(heldOn) +
                       ", this client asks for it " + on_off(askedOn);
            }
        }
        // Reached when no option in kOptionNames differs but another bit does: held 0x0 against
        // asked 0x8 shows both masks in hex.
        return "the channel has the options " + hex(held.options) + ", this client asks for " +
               hex(asked.options);
    }
    if ((asked.given & kGivenStretchLimit) && asked.stretchLimitUs != held.stretchLimitUs) {
        return "the channel has a stretch limit of " + std::to_string(held.stretchLimitUs) +
               " us, this client asks for " + std::to_string(asked.stretchLimitUs) + " us";
    }
    if ((asked.given & kGivenLatency) && asked.latencyTimer != held.latencyTimer) {
        return "the channel has a latency timer of " + std::to_string(held.latencyTimer) +
               " ms, this client asks for " + std::to_string(asked.latencyTimer) + " ms";
    }
    return {};
}

// A value without its given bit is ignored: given 0 with clockRate 400000 yields 100000 Hz.
Settings completed(const Settings& asked) {
    Settings result;  // the defaults
    if (asked.given & kGivenRate) result.clockRate = asked.clockRate;
    if (asked.given & kGivenLatency) result.latencyTimer = asked.latencyTimer;
    if (asked.given & kGivenOptions) result.options = asked.options;
    if (asked.given & kGivenStretchLimit) result.stretchLimitUs = asked.stretchLimitUs;
    result.given = kGivenAll;
    return result;
}

std::string describe(const Settings& settings) {
    std::string text = std::to_string(settings.clockRate) + " Hz, latency " +
                       std::to_string(settings.latencyTimer) + " ms";
    if (settings.options & CONF_NO_3PHASE) text += ", three-phase clocking off";
    if (settings.options & CONF_DRIVE_ONLY_ZERO) text += ", drive-only-zero";
    if (settings.options & CONF_CLOCK_STRETCHING) text += ", clock stretching";
    // The limit is left out while clock stretching is off, even if it differs from the default.
    if (settings.options & CONF_CLOCK_STRETCHING) {
        text += ", stretch limit " + std::to_string(settings.stretchLimitUs) + " us";
    }
    return text;
}

}  // namespace bus_access
