#include "mpsse_engine.h"

#include <cstdio>
#include <string>

#include "driver_interface/mpsse_opcodes.h"
#include "hex.h"

namespace vd2xx {
namespace {

Drive pinDrive(uint8_t value, uint8_t direction, uint8_t driveZero, unsigned pin) {
    const uint8_t bit = static_cast<uint8_t>(1u << pin);
    if ((direction & bit) == 0) return Drive::Released;
    if ((value & bit) == 0) return Drive::Low;
    return (driveZero & bit) != 0 ? Drive::Released : Drive::High;
}

const char* waitName(uint8_t wait) {
    static const char* const names[] = {"", "pin 7 high", "pin 7 low", "pin 5 high", "pin 5 low"};
    return names[wait];
}

}  // namespace

MpsseEngine::MpsseEngine(const ChipProfile& chip, EngineWiring wiring, Bus& bus, BusContext context,
                         ReplySink& sink)
    : chip_(chip), wiring_(wiring), bus_(bus), context_(context), sink_(sink) {}

void MpsseEngine::enter() {
    active_ = true;
    pending_.clear();
    lowValue_ = lowDirection_ = highValue_ = highDirection_ = 0;
    driveZeroLow_ = driveZeroHigh_ = 0;
    loopback_ = false;
    divideBy5_ = !chip_.fixedBase;  // the high-speed chips start with divide-by-5 on
    threePhase_ = false;
    divisor_ = 0;
    adaptive_ = false;
    wait_ = Wait::None;
    clocking_ = {};
    clockChanged();
    pushLowPins();
    pushHighPins();
}

void MpsseEngine::leave() {
    active_ = false;
    pending_.clear();
    lowDirection_ = highDirection_ = 0;
    driveZeroLow_ = driveZeroHigh_ = 0;
    loopback_ = false;
    adaptive_ = false;
    wait_ = Wait::None;
    clocking_ = {};
    pushLowPins();
    pushHighPins();
}

int MpsseEngine::parameterCount(uint8_t opcode) const {
    return chip_.lacks[opcode] ? -1 : mpsse::kModelledParameters[opcode];
}

void MpsseEngine::feed(const uint8_t* data, size_t count) {
    if (!active_) return;
    pending_.insert(pending_.end(), data, data + count);
    bus_.runUntil(context_.now());
    // Purged on both sides while it waited, the engine takes 0x97 as the
    // word to give up the wait: the command it was in is dropped.
    if (wait_ != Wait::None && purgedSinceWait_ == 3 && !pending_.empty() &&
        pending_.front() == mpsse::kAdaptiveOff) {
        wait_ = Wait::None;
        clocking_ = {};
    }
    wake();
    run();
}

void MpsseEngine::wake() {
    if (!active_ || wait_ == Wait::None) return;
    if (!waitOver()) {
        noteIfStopped();
        return;
    }
    wait_ = Wait::None;
    clocking_.edgeBase = context_.now();
    run();
}

void MpsseEngine::purged(uint32_t mask) {
    if (wait_ == Wait::None) return;
    purgedSinceWait_ |= mask & 3;
    if ((mask & 2) != 0) pending_.clear();  // the commands queued behind the wait
}

// The engine stops at a wait unless what it waits for is there already.
void MpsseEngine::beginWait(Wait wait) {
    wait_ = wait;
    purgedSinceWait_ = 0;
    stopNoted_ = false;
    if (waitOver()) {
        wait_ = Wait::None;
    } else {
        noteIfStopped();
    }
}

void MpsseEngine::noteIfStopped() {
    if (stopNoted_ || bus_.nextChange() != kNever) return;
    context_.note(std::string("the engine waits for ") + waitName(static_cast<uint8_t>(wait_)) +
                  " and nothing on the bus will end the wait: it has stopped");
    stopNoted_ = true;
}

bool MpsseEngine::waitOver() const {
    switch (wait_) {
        case Wait::Pin7High:
            return pin7Level();
        case Wait::Pin7Low:
            return !pin7Level();
        case Wait::Pin5High:
        case Wait::Pin5Low: {
            // Nothing outside drives pin 5: an input reads high (the weak
            // pull-up), an output its own level.
            const bool high = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 5) != Drive::Low;
            return high == (wait_ == Wait::Pin5High);
        }
        case Wait::None:
            break;
    }
    return true;
}

bool MpsseEngine::pin7Level() const {
    if (wiring_.sclOnPin7) return bus_.scl();
    return pinDrive(lowValue_, lowDirection_, driveZeroLow_, 7) != Drive::Low;
}

void MpsseEngine::run() {
    if (clocking_.active && wait_ == Wait::None && !continueClocking()) return;
    size_t next = 0;
    while (wait_ == Wait::None && next < pending_.size()) {
        const uint8_t opcode = pending_[next];
        const int parameters = parameterCount(opcode);
        if (parameters < 0) {
            badCommand(opcode);
            ++next;
            continue;
        }
        if (pending_.size() - next < 1 + static_cast<size_t>(parameters)) break;
        const size_t at = next;
        next += 1 + static_cast<size_t>(parameters);
        execute(&pending_[at]);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next));
}

void MpsseEngine::badCommand(uint8_t opcode) {
    context_.clock.advance(chip_.masterTick);
    if (mpsse::isUnmodelled(opcode) && !chip_.lacks[opcode]) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "opcode 0x%02X is not modelled by the adapter; answered as a bad command",
                      opcode);
        context_.warning(text);
    }
    if (!chip_.echo) return;
    sink_.reply(mpsse::kBadCommand);
    sink_.reply(opcode);
}

Time MpsseEngine::clockPeriod() const {
    // Bit clock = base / (1 + divisor), base 30 MHz or 6 MHz (divide-by-5,
    // and always on type 4): one period is 8 or 40 units per divisor step.
    const Time unitsPerStep = (chip_.fixedBase || divideBy5_) ? 40 : 8;
    return unitsPerStep * (Time{divisor_} + 1);
}

// The bus learns the bit time, which sets the bus mode its timing check uses.
void MpsseEngine::clockChanged() {
    const Time period = clockPeriod();
    bus_.setBitTime(threePhase_ ? period * 3 / 2 : period);
}

void MpsseEngine::execute(const uint8_t* command) {
    const uint8_t opcode = command[0];
    const int parameters = parameterCount(opcode);
    // The engine reads one command byte per master-clock cycle; a command
    // takes effect once its bytes are in.
    context_.clock.advance(chip_.masterTick * static_cast<Time>(1 + parameters));
    switch (opcode) {
        case mpsse::kSetLowPins:
            lowValue_ = command[1];
            lowDirection_ = command[2];
            pushLowPins();
            break;
        case mpsse::kReadLowPins:
            sink_.reply(readLowPins());
            break;
        case mpsse::kSetHighPins:
            highValue_ = command[1];
            highDirection_ = command[2];
            pushHighPins();
            break;
        case mpsse::kReadHighPins:
            sink_.reply(bus_.upperLevels());
            break;
        case mpsse::kLoopbackOn:
            loopback_ = true;
            break;
        case mpsse::kLoopbackOff:
            loopback_ = false;
            break;
        case mpsse::kSetDivisor:
            divisor_ = static_cast<uint16_t>(command[1] | command[2] << 8);
            clockChanged();
            break;
        case mpsse::kSendImmediate:
            sink_.sendImmediate();
            break;
        case mpsse::kDivideBy5Off:
            divideBy5_ = false;
            clockChanged();
            break;
        case mpsse::kDivideBy5On:
            divideBy5_ = true;
            clockChanged();
            break;
        case mpsse::kThreePhaseOn:
            threePhase_ = true;
            clockChanged();
            break;
        case mpsse::kThreePhaseOff:
            threePhase_ = false;
            clockChanged();
            break;
        case mpsse::kDriveZeroOnly:
            driveZeroLow_ = command[1];
            driveZeroHigh_ = command[2];
            pushLowPins();
            pushHighPins();
            break;
        case mpsse::kBitsOutRising:
        case mpsse::kBitsOutFalling:
        case mpsse::kBitsOutFallingInRising:
        case mpsse::kBitsOutRisingInFalling:
            startClocking(opcode, bitCount(command[1]), command[2]);
            break;
        case mpsse::kBitsInRising:
        case mpsse::kBitsInFalling:
        case mpsse::kClockBits:
            startClocking(opcode, bitCount(command[1]), 0);
            break;
        case mpsse::kClockBytes:
            startClocking(opcode, 8 * (1 + static_cast<uint32_t>(command[1] | command[2] << 8)), 0);
            break;
        case mpsse::kAdaptiveOn:
            adaptive_ = true;
            break;
        case mpsse::kAdaptiveOff:
            adaptive_ = false;
            break;
        case mpsse::kWaitGpioHigh:
            beginWait(Wait::Pin5High);
            break;
        case mpsse::kWaitGpioLow:
            beginWait(Wait::Pin5Low);
            break;
        default:
            break;
    }
}

// The length byte of a bit command is the number of bits minus one, 0 to 7;
// the engine uses its low three bits.
unsigned MpsseEngine::bitCount(uint8_t lengthByte) {
    if (lengthByte > 7) {
        context_.warning("bit command with length byte " + std::to_string(lengthByte) +
                         ": only 0 to 7 (1 to 8 bits) exist; its low three bits are used");
    }
    return (lengthByte & 0x07u) + 1u;
}

void MpsseEngine::toggleClock() {
    lowValue_ ^= 0x01;
    pushLowPins();
}

void MpsseEngine::startClocking(uint8_t opcode, uint32_t bits, uint8_t data) {
    clocking_ = {};
    clocking_.active = true;
    clocking_.opcode = opcode;
    clocking_.bits = bits;
    clocking_.data = data;
    continueClocking();
}

// Under adaptive clocking the engine goes on after an edge only once low
// pin 7 has followed it.
bool MpsseEngine::awaitClockReturn() {
    if (!adaptive_) return true;
    const bool high = (lowValue_ & 0x01) != 0;
    if (pin7Level() == high) return true;
    beginWait(high ? Wait::Pin7High : Wait::Pin7Low);
    return wait_ == Wait::None;
}

// Bits go most significant first. For each bit the data output (low pin 1)
// is set while the clock is at rest, then the clock makes its two edges;
// with the clock idle low that is data set, rise, fall. Data in (low pin 2,
// or pin 1 itself under loopback) is sampled at the rising edge, or just
// before the falling edge for the commands that sample there. Bits read
// enter at bit 0. With three-phase clocking a bit lasts 1.5 periods and its
// data is valid on both edges. Without it, a command that changes its data
// on the rising edge (opcode bit 0 clear) changes it right as the clock
// rises, which is where the receiver samples: the bus sees SDA move while
// SCL is high. The clocks without data make the same edges and move no data.
//
// Under adaptive clocking the engine waits after each edge until pin 7 has
// followed it, and times the next edge from then. A rising edge is sampled
// as the engine drives it, before that wait: a device that holds SCL low
// there still shows the bit before on SDA.
bool MpsseEngine::continueClocking() {
    Clocking& c = clocking_;
    const uint8_t opcode = c.opcode;
    const bool clockOnly = opcode == mpsse::kClockBits || opcode == mpsse::kClockBytes;
    const bool shiftOut = !clockOnly && (opcode & mpsse::kFlagShiftOut) != 0;
    const bool shiftIn = !clockOnly && (opcode & mpsse::kFlagShiftIn) != 0;
    const bool inOnFalling = (opcode & mpsse::kFlagInOnFalling) != 0;
    const bool outOnRisingEdge = (opcode & mpsse::kFlagOutOnFalling) == 0 && !threePhase_;
    const Time period = clockPeriod();
    const Time half = period / 2;
    const Time bitLength = threePhase_ ? period * 3 / 2 : period;
    const auto driveBit = [&] {
        const bool bit = (c.data >> (7 - c.done) & 1) != 0;
        context_.clock.advance(1);
        lowValue_ = static_cast<uint8_t>(bit ? lowValue_ | 0x02 : lowValue_ & ~0x02);
        pushLowPins();
    };
    const auto sample = [&] {
        const bool level = loopback_ ? (lowValue_ & 0x02) != 0 : bus_.sda();
        c.received = static_cast<uint8_t>(c.received << 1 | (level ? 1 : 0));
    };
    while (c.done < c.bits) {
        switch (c.step) {
            case 0:
                c.bitStart = context_.clock.now();
                if (shiftOut && !outOnRisingEdge) driveBit();
                c.edgeBase = c.bitStart;
                c.step = 1;
                [[fallthrough]];
            case 1:
                bus_.runUntil(c.edgeBase + half);
                toggleClock();
                if (shiftIn && !inOnFalling) sample();
                if (shiftOut && outOnRisingEdge) driveBit();
                c.edgeBase = c.bitStart + half;
                c.step = 2;
                if (!awaitClockReturn()) return false;
                [[fallthrough]];
            case 2:
                bus_.runUntil(c.edgeBase + half);
                if (shiftIn && inOnFalling) sample();
                toggleClock();
                c.edgeBase += half;
                c.step = 3;
                if (!awaitClockReturn()) return false;
                [[fallthrough]];
            default:
                bus_.runUntil(c.edgeBase + (bitLength - period));
                ++c.done;
                c.step = 0;
                break;
        }
    }
    c.active = false;
    if (shiftIn) sink_.reply(c.received);
    return true;
}

MpsseEngine::LowDrive MpsseEngine::lowDrive() const {
    Drive scl = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 0);
    // Behind the diode pin 0 can only pull SCL low.
    if (wiring_.sclDiode && scl == Drive::High) scl = Drive::Released;
    bool sclConflict = false;
    if (wiring_.sclOnPin7) {
        const Drive pin7 = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 7);
        sclConflict = (scl == Drive::High && pin7 == Drive::Low) ||
                      (scl == Drive::Low && pin7 == Drive::High);
        if (pin7 == Drive::Low || (pin7 == Drive::High && scl == Drive::Released)) scl = pin7;
    }
    const Drive out = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 1);
    const Drive in = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 2);
    // SDA is wired to pins 1 and 2; pin 2 is normally an input.
    const bool conflict =
        (out == Drive::High && in == Drive::Low) || (out == Drive::Low && in == Drive::High);
    Drive sda = Drive::Released;
    if (out == Drive::Low || in == Drive::Low) {
        sda = Drive::Low;
    } else if (out == Drive::High || in == Drive::High) {
        sda = Drive::High;
    }
    return {scl, sda, conflict, sclConflict};
}

MpsseEngine::HighDrive MpsseEngine::highDrive() const {
    uint8_t levels = 0;
    uint8_t drivenHigh = 0;
    for (unsigned pin = 0; pin < 8; ++pin) {
        const Drive drive = pinDrive(highValue_, highDirection_, driveZeroHigh_, pin);
        // An input or a floating drive-only-zero pin reads high: the chip's
        // pins have weak internal pull-ups.
        if (drive != Drive::Low) levels |= static_cast<uint8_t>(1u << pin);
        if (drive == Drive::High) drivenHigh |= static_cast<uint8_t>(1u << pin);
    }
    return {levels, drivenHigh};
}

void MpsseEngine::pushLowPins() {
    const LowDrive drive = lowDrive();
    if (drive.conflict && !pinConflict_) {
        context_.warning("contention on SDA: low pins 1 and 2 drive it against each other");
    }
    pinConflict_ = drive.conflict;
    if (drive.sclConflict && !sclPinConflict_) {
        context_.warning("contention on SCL: low pins 0 and 7 drive it against each other");
    }
    sclPinConflict_ = drive.sclConflict;
    bus_.driveMaster(drive.scl, drive.sda);
}

void MpsseEngine::pushHighPins() {
    const HighDrive drive = highDrive();
    bus_.setUpperPins(drive.levels, drive.drivenHigh);
}

uint8_t MpsseEngine::readLowPins() const {
    // Pins 0 to 2 read the bus lines (an output reads its own level unless a
    // device overpowers it); the others read their output value, or high as
    // inputs with the weak pull-ups.
    // Pin 7 wired to SCL reads the line; pin 0 behind its diode reads its
    // own drive (high while it lets go), never the line.
    uint8_t levels = 0;
    for (unsigned pin = 3; pin < 8; ++pin) {
        const Drive drive = pinDrive(lowValue_, lowDirection_, driveZeroLow_, pin);
        if (drive != Drive::Low) levels |= static_cast<uint8_t>(1u << pin);
    }
    if (wiring_.sclOnPin7) levels = static_cast<uint8_t>((levels & 0x7F) | (bus_.scl() ? 0x80 : 0));
    const bool pin0 = wiring_.sclDiode
                          ? pinDrive(lowValue_, lowDirection_, driveZeroLow_, 0) != Drive::Low
                          : bus_.scl();
    if (pin0) levels |= 0x01;
    if (bus_.sda()) levels |= 0x06;
    return levels;
}

nlohmann::json MpsseEngine::snapshot() const {
    const Time period = clockPeriod();
    const double hz = static_cast<double>(kUnitsPerSecond) / static_cast<double>(period);
    const bool dividedBase = chip_.fixedBase || divideBy5_;
    return {
        {"active", active_},
        {"mode", active_ ? "mpsse" : "off"},
        {"pending", toHex(pending_)},
        {"low", {{"value", lowValue_}, {"direction", lowDirection_}, {"levels", readLowPins()}}},
        {"high",
         {{"value", highValue_}, {"direction", highDirection_}, {"levels", bus_.upperLevels()}}},
        {"drive_zero", {{"low", driveZeroLow_}, {"high", driveZeroHigh_}}},
        {"loopback", loopback_},
        // Null on type 4, which has no switch (its base is always 6 MHz).
        {"divide_by_5", chip_.fixedBase ? nlohmann::json(nullptr) : nlohmann::json(divideBy5_)},
        {"base_hz", dividedBase ? 6000000 : 30000000},
        {"three_phase", threePhase_},
        {"divisor", divisor_},
        {"adaptive", adaptive_},
        {"waiting", wait_ == Wait::None ? nlohmann::json(nullptr)
                                        : nlohmann::json(waitName(static_cast<uint8_t>(wait_)))},
        {"clock_hz", hz},
        {"bit_time_ns", toNanoseconds(threePhase_ ? period * 3 / 2 : period)}};
}

nlohmann::json MpsseEngine::carried() const {
    return {{"mpsse", active_},
            {"pending", toHex(pending_)},
            {"low_value", lowValue_},
            {"low_direction", lowDirection_},
            {"high_value", highValue_},
            {"high_direction", highDirection_},
            {"drive_zero_low", driveZeroLow_},
            {"drive_zero_high", driveZeroHigh_},
            {"loopback", loopback_},
            {"divide_by_5", divideBy5_},
            {"three_phase", threePhase_},
            {"divisor", divisor_},
            {"adaptive", adaptive_},
            {"waiting", static_cast<int>(wait_)},
            {"scl", bus_.scl() ? 1 : 0},
            {"sda", bus_.sda() ? 1 : 0}};
}

void MpsseEngine::carryOver(const nlohmann::json& saved) {
    active_ = saved.at("mpsse").get<bool>() && chip_.hasEngine;
    pending_ = active_ ? *parseHex(saved.at("pending").get<std::string>()) : Bytes{};
    lowValue_ = saved.at("low_value").get<uint8_t>();
    lowDirection_ = saved.at("low_direction").get<uint8_t>();
    highValue_ = saved.at("high_value").get<uint8_t>();
    highDirection_ = saved.at("high_direction").get<uint8_t>();
    driveZeroLow_ = saved.at("drive_zero_low").get<uint8_t>();
    driveZeroHigh_ = saved.at("drive_zero_high").get<uint8_t>();
    loopback_ = saved.at("loopback").get<bool>();
    divideBy5_ = saved.at("divide_by_5").get<bool>() && !chip_.fixedBase;
    threePhase_ = saved.at("three_phase").get<bool>();
    divisor_ = saved.at("divisor").get<uint16_t>();
    // Entries of earlier versions lack these: an engine that clocks freely.
    adaptive_ = saved.value("adaptive", false) && !chip_.lacks[mpsse::kAdaptiveOn];
    wait_ = active_ ? static_cast<Wait>(saved.value("waiting", 0)) : Wait::None;
    clocking_ = {};  // a wait carried over has lost the rest of its command
    clockChanged();
    const LowDrive low = lowDrive();
    pinConflict_ = low.conflict;
    bus_.carryOver(low.scl, low.sda, highDrive().levels, saved.at("scl").get<int>() != 0,
                   saved.at("sda").get<int>() != 0);
}

}  // namespace vd2xx
