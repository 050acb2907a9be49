// Something attached to an I2C bus: it sees the line changes that the bus
// hands it and may pull SDA low, and a device that stretches the clock
// pulls SCL low. A device may also change its drive by itself at a later
// time (it lets go of SCL after a stretch, its data becomes valid some
// time after SCL fell): it names that time, and the bus calls it then.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "modeled_time.h"
#include "transcript.h"

namespace vd2xx {

// What a device may know of its surroundings: the modeled clock and the
// transcript of its channel.
struct BusContext {
    Clock& clock;
    Transcript& transcript;
    unsigned device;  // the channel's position in the driver's list

    Time now() const { return clock.now(); }
    void note(const std::string& text) const { transcript.note(device, clock.now(), text); }
    void warning(const std::string& text) const { transcript.warning(device, clock.now(), text); }
};

class BusDevice {
  public:
    virtual ~BusDevice() = default;

    virtual bool pullsSdaLow() const = 0;
    virtual bool pullsSclLow() const { return false; }
    // Holds SCL low to gain time (clock stretching), as opposed to a fault
    // that holds it for good.
    virtual bool stretchesScl() const { return false; }
    // When the device next changes its drive by itself; kNever: not before
    // the lines move.
    virtual Time nextChange() const { return kNever; }
    // That time has come (`now` is at or after it).
    virtual void onTime(Time /*now*/) {}

    // SDA fell while SCL was high (start or repeated start), or rose (stop).
    virtual void onStart() {}
    virtual void onStop() {}
    // SCL edges; on a rise the device samples SDA.
    virtual void onSclRise(bool /*sda*/) {}
    virtual void onSclFall() {}
    // The chip's upper pins: `drivenHigh` has a bit for each pin that is an
    // output actively driving high (what can power a device).
    virtual void onUpperPins(uint8_t /*drivenHigh*/) {}

    virtual nlohmann::json snapshot() const = 0;

    // What the device keeps when the process ends (its place in a
    // transaction, its own state), for the state file; null for a device
    // that keeps nothing of its own.
    virtual nlohmann::json carried() const { return nullptr; }
    // Takes back what `carried` gave in an earlier process (an entry the
    // state file's parser has checked), without a line moving. False when
    // the entry is another device's (another kind or memory size): it is not
    // used.
    virtual bool carryOver(const nlohmann::json& /*saved*/) { return false; }
};

}  // namespace vd2xx
