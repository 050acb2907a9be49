// The MPSSE engine of one channel: a command parser that waits for
// parameters still to come in a later write, the low and high pins with
// their directions and drive-only-zero masks, loopback, the bit clock, the
// bit-shift commands, the clocks without data, the waits on a pin, adaptive
// clocking and the bad-command answer. Replies go to the chip's buffer on
// the USB side (ReplySink); the low pins drive the channel's bus.
//
// The engine may have to wait: under adaptive clocking at each clock edge
// until low pin 7 has followed it, and in 0x88 / 0x89 until low pin 5 reads
// as asked. It then stops where it is and goes on when the bus lets it
// (`wake`, as modeled time passes); what the host writes meanwhile queues.
// A wait that nothing will end holds the engine for good, until a purge of
// both queues followed by 0x97 sets it going again.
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

// How the board wires the engine's low pins to the bus beyond pins 0 to 2.
struct EngineWiring {
    bool sclOnPin7 = false;  // low pin 7 reads SCL (and, as an output, drives it)
    bool sclDiode = false;   // pin 0 reaches SCL through a diode: it only pulls low
};

class MpsseEngine {
  public:
    MpsseEngine(const ChipProfile& chip, EngineWiring wiring, Bus& bus, BusContext context,
                ReplySink& sink);

    // FT_SetBitMode mode 2 switches the engine on with its power-up settings;
    // mode 0 and a device reset switch it off and make every pin an input.
    void enter();
    void leave();
    bool active() const { return active_; }

    // Bytes from the host, in order; a command incomplete at the end waits.
    void feed(const uint8_t* data, size_t count);
    // Whether the engine waits for a pin, and going on once it may.
    bool waiting() const { return wait_ != Wait::None; }
    void wake();
    // FT_Purge: on an engine that waits, the transmit bit drops the commands
    // queued behind the wait; after both queues were purged, 0x97 ends it.
    void purged(uint32_t mask);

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
    enum class Wait : uint8_t { None, Pin7High, Pin7Low, Pin5High, Pin5Low };
    // The clocked command in progress: its bits (or pulses without data)
    // and where in a bit the engine is, so that it can stop at a wait.
    struct Clocking {
        bool active = false;
        uint8_t opcode = 0;
        uint32_t bits = 0, done = 0;
        uint8_t data = 0, received = 0;
        unsigned step = 0;  // 0 bit start, 1 rise due, 2 fall due, 3 bit end due
        Time bitStart = 0;
        Time edgeBase = 0;  // the last edge, as it came back under adaptive clocking
    };
    struct LowDrive {
        Drive scl, sda;
        bool conflict;     // low pins 1 and 2 drive SDA against each other
        bool sclConflict;  // low pins 0 and 7 drive SCL against each other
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
    void run();
    void startClocking(uint8_t opcode, uint32_t bits, uint8_t data);
    bool continueClocking();  // false: it waits
    bool awaitClockReturn();  // false: it waits for pin 7
    void beginWait(Wait wait);
    void noteIfStopped();
    bool waitOver() const;
    bool pin7Level() const;
    unsigned bitCount(uint8_t lengthByte);
    void toggleClock();
    void clockChanged();
    void pushLowPins();
    void pushHighPins();
    uint8_t readLowPins() const;

    ChipProfile chip_;
    EngineWiring wiring_;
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
    bool sclPinConflict_ = false;
    bool adaptive_ = false;
    Wait wait_ = Wait::None;
    uint32_t purgedSinceWait_ = 0;  // FT_Purge mask bits seen while waiting
    bool stopNoted_ = false;
    Clocking clocking_;
};

}  // namespace vd2xx
