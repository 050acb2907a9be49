// The MPSSE engine of one channel: a command parser that waits for
// parameters still to come in a later write, the low and high pins with
// their directions and drive-only-zero masks, loopback, the bit clock, the
// bit-shift commands and the bad-command answer. Replies go to the chip's
// buffer on the USB side (ReplySink); the low pins drive the channel's bus.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "bus.h"
#include "chip_profile.h"

namespace vd2xx {

class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual void reply(uint8_t byte) = 0;
    virtual void sendImmediate() = 0;
};

class MpsseEngine {
  public:
    MpsseEngine(const ChipProfile& chip, Bus& bus, BusContext context, ReplySink& sink);

    // FT_SetBitMode mode 2 switches the engine on with its power-up settings;
    // mode 0 and a device reset switch it off and make every pin an input.
    void enter();
    void leave();
    bool active() const { return active_; }

    // Bytes from the host, in order; a command incomplete at the end waits.
    void feed(const uint8_t* data, size_t count);

    // The period of one bit clock cycle, in modeled time units.
    Time clockPeriod() const;
    nlohmann::json snapshot() const;

    // What the engine keeps when the process ends, for the state file: its
    // mode, the command still waiting for parameters, its pins and clock
    // settings, and the bus lines' levels.
    nlohmann::json carried() const;
    // Takes it back (an entry the state file's parser has checked) and sets
    // the bus to the pins' drive without a line moving.
    void carryOver(const nlohmann::json& saved);

  private:
    struct LowDrive {
        Drive scl, sda;
        bool conflict;  // low pins 1 and 2 drive SDA against each other
    };
    struct HighDrive {
        uint8_t levels, drivenHigh;
    };
    LowDrive lowDrive() const;
    HighDrive highDrive() const;

    // Parameter bytes after the opcode, or -1 for an opcode answered as bad.
    int parameterCount(uint8_t opcode) const;
    void execute(const uint8_t* command);
    void badCommand(uint8_t opcode);
    void shiftBits(uint8_t opcode, unsigned count, uint8_t data);
    unsigned bitCount(uint8_t lengthByte);
    void toggleClock();
    void clockChanged();
    void pushLowPins();
    void pushHighPins();
    uint8_t readLowPins() const;

    ChipProfile chip_;
    Bus& bus_;
    BusContext context_;
    ReplySink& sink_;

    bool active_ = false;
    std::vector<uint8_t> pending_;
    uint8_t lowValue_ = 0, lowDirection_ = 0;
    uint8_t highValue_ = 0, highDirection_ = 0;
    uint8_t driveZeroLow_ = 0, driveZeroHigh_ = 0;
    bool loopback_ = false;
    bool divideBy5_ = true;
    bool threePhase_ = false;
    uint16_t divisor_ = 0;
    bool pinConflict_ = false;
};

}  // namespace vd2xx
