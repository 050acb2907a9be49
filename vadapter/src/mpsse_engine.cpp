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

}  // namespace

MpsseEngine::MpsseEngine(const ChipProfile& chip, Bus& bus, BusContext context, ReplySink& sink)
    : chip_(chip), bus_(bus), context_(context), sink_(sink) {}

void MpsseEngine::enter() {
    active_ = true;
    pending_.clear();
    lowValue_ = lowDirection_ = highValue_ = highDirection_ = 0;
    driveZeroLow_ = driveZeroHigh_ = 0;
    loopback_ = false;
    divideBy5_ = !chip_.fixedBase;  // the high-speed chips start with divide-by-5 on
    threePhase_ = false;
    divisor_ = 0;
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
    pushLowPins();
    pushHighPins();
}

int MpsseEngine::parameterCount(uint8_t opcode) const {
    return chip_.lacks[opcode] ? -1 : mpsse::kModelledParameters[opcode];
}

void MpsseEngine::feed(const uint8_t* data, size_t count) {
    if (!active_) return;
    pending_.insert(pending_.end(), data, data + count);
    size_t next = 0;
    while (next < pending_.size()) {
        const uint8_t opcode = pending_[next];
        const int parameters = parameterCount(opcode);
        if (parameters < 0) {
            badCommand(opcode);
            ++next;
            continue;
        }
        if (pending_.size() - next < 1 + static_cast<size_t>(parameters)) break;
        execute(&pending_[next]);
        next += 1 + static_cast<size_t>(parameters);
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
            shiftBits(opcode, bitCount(command[1]), command[2]);
            break;
        case mpsse::kBitsInRising:
            shiftBits(opcode, bitCount(command[1]), 0);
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

// Bits go most significant first. For each bit the data output (low pin 1)
// is set while the clock is at rest, then the clock makes its two edges;
// with the clock idle low that is data set, rise, fall. Data in (low pin 2,
// or pin 1 itself under loopback) is sampled on the rising edge. Bits read
// enter at bit 0. With three-phase clocking a bit lasts 1.5 periods and its
// data is valid on both edges. Without it, a command that changes its data
// on the rising edge (opcode bit 0 clear) changes it right as the clock
// rises, which is where the receiver samples: the bus sees SDA move while
// SCL is high.
void MpsseEngine::shiftBits(uint8_t opcode, unsigned count, uint8_t data) {
    const bool shiftOut = (opcode & mpsse::kFlagShiftOut) != 0;
    const bool shiftIn = (opcode & mpsse::kFlagShiftIn) != 0;
    const bool outOnRisingEdge = (opcode & mpsse::kFlagOutOnFalling) == 0 && !threePhase_;
    const Time period = clockPeriod();
    const Time bitLength = threePhase_ ? period * 3 / 2 : period;
    uint8_t received = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Time start = context_.clock.now();
        const bool bit = (data >> (7 - i) & 1) != 0;
        const auto driveBit = [&] {
            lowValue_ = static_cast<uint8_t>(bit ? lowValue_ | 0x02 : lowValue_ & ~0x02);
            pushLowPins();
        };
        if (shiftOut && !outOnRisingEdge) {
            context_.clock.advance(1);
            driveBit();
        }
        for (int edge = 0; edge < 2; ++edge) {
            context_.clock.advanceTo(start + period / 2 * static_cast<Time>(edge + 1));
            toggleClock();
            const bool rising = (lowValue_ & 0x01) != 0;
            if (shiftIn && rising) {
                const bool level = loopback_ ? (lowValue_ & 0x02) != 0 : bus_.sda();
                received = static_cast<uint8_t>(received << 1 | (level ? 1 : 0));
            }
            if (shiftOut && outOnRisingEdge && rising) {
                context_.clock.advance(1);
                driveBit();
            }
        }
        context_.clock.advanceTo(start + bitLength);
    }
    if (shiftIn) sink_.reply(received);
}

MpsseEngine::LowDrive MpsseEngine::lowDrive() const {
    const Drive scl = pinDrive(lowValue_, lowDirection_, driveZeroLow_, 0);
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
    return {scl, sda, conflict};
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
    uint8_t levels = 0;
    for (unsigned pin = 3; pin < 8; ++pin) {
        const Drive drive = pinDrive(lowValue_, lowDirection_, driveZeroLow_, pin);
        if (drive != Drive::Low) levels |= static_cast<uint8_t>(1u << pin);
    }
    if (bus_.scl()) levels |= 0x01;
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
    clockChanged();
    const LowDrive low = lowDrive();
    pinConflict_ = low.conflict;
    bus_.carryOver(low.scl, low.sda, highDrive().levels, saved.at("scl").get<int>() != 0,
                   saved.at("sda").get<int>() != 0);
}

}  // namespace vd2xx
