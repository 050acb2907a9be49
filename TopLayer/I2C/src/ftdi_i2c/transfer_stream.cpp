// Building the rounds of a checked transaction; see transfer_stream.h.
#include "transfer_stream.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "i2c_streams.h"
#include "mid.h"

namespace i2c_transfer {

namespace {

using i2c_stream::addressByte;
using i2c_stream::appendPinState;
using i2c_stream::bitCountByte;
using i2c_stream::BITS_PER_BYTE;
using i2c_stream::PIN_STATE_LENGTH;

// The bus standard's minimums, in nanoseconds, for one bus mode.
struct BusMode {
    uint32_t maxRate;  // Hz: the fastest rate of the mode
    uint32_t sclLow;
    uint32_t startSetup;
    uint32_t startHold;
    uint32_t stopSetup;
    uint32_t busFree;
};

// Standard mode, fast mode, fast mode plus. A rate above 1 MHz has no mode of
// its own and takes the last.
constexpr BusMode BUS_MODES[] = {
    {100000, 4700, 4700, 4000, 4000, 4700},
    {400000, 1300, 600, 600, 600, 1300},
    {1000000, 500, 260, 260, 260, 500},
};

// The engine reads one command byte per master-clock cycle: 60 MHz, 12 MHz
// on type 4. A pin state (three bytes) therefore lasts three cycles.
constexpr uint64_t FAST_MASTER_CLOCK_HZ = 60000000;
constexpr uint64_t TYPE_4_MASTER_CLOCK_HZ = 12000000;
constexpr uint64_t PICOSECONDS_PER_SECOND = 1000000000000;
constexpr uint64_t PICOSECONDS_PER_NANOSECOND = 1000;

// A round's limits: the USB transfer size that the initialisation sets, and
// a fifth of the driver's read timeout (5 s) for the bus time of a round, so
// that its answers arrive long before the read gives up.
constexpr uint64_t MAX_ROUND_STREAM = 65536;
constexpr uint64_t MAX_ROUND_BUS_PICOSECONDS = PICOSECONDS_PER_SECOND;

// Pin states of the conditions, beyond those of the byte primitives.
constexpr PinState PINS_SCL_HIGH_SDA_RELEASED = {0x01, DIR_SCL_OUT_SDA_IN};

constexpr uint32_t BITS_PER_ITEM = BITS_PER_BYTE + 1;  // eight bits and the acknowledge

const BusMode& busModeOf(uint32_t rate) {
    for (const auto& mode : BUS_MODES) {
        if (rate <= mode.maxRate) return mode;
    }
    return BUS_MODES[std::size(BUS_MODES) - 1];
}

// Pin states that hold a level for at least `ns`, with one to spare.
constexpr uint32_t holdFor(uint32_t ns, uint64_t pinStatePicoseconds) {
    const uint64_t ps = uint64_t{ns} * PICOSECONDS_PER_NANOSECOND;
    return static_cast<uint32_t>((ps + pinStatePicoseconds - 1) / pinStatePicoseconds + 1);
}

bool isRead(const I2C_Message& message) {
    return (message.flags & I2C_MSG_READ) != 0;
}

// ---- Stream pieces and their lengths ----

// One byte out and the device's acknowledge in. SDA is first driven low (a
// device may still hold its previous acknowledge there); a byte that ends in
// a 1 sends that bit with SDA released, so that the master is not driving it
// high when the device pulls its acknowledge low.
uint32_t byteOutLength(uint8_t value) {
    return (value & 1) != 0 ? 14 : 11;
}

uint8_t* appendByteOut(uint8_t* out, uint8_t value) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_LOW);
    if ((value & 1) != 0) {
        *out++ = MPSSE_BITS_OUT_NEG;
        *out++ = bitCountByte(BITS_PER_BYTE - 1);
        *out++ = value;
        out = appendPinState(out, PINS_SCL_LOW_SDA_INPUT);
        *out++ = MPSSE_BITS_OUT_NEG;  // clocks the bit; the pull-up makes it a 1
        *out++ = bitCountByte(1);
        *out++ = 0xFF;
    } else {
        *out++ = MPSSE_BITS_OUT_NEG;
        *out++ = bitCountByte(BITS_PER_BYTE);
        *out++ = value;
        out = appendPinState(out, PINS_SCL_LOW_SDA_INPUT);
    }
    *out++ = MPSSE_BITS_IN_POS;
    *out++ = bitCountByte(1);
    return out;
}

// One byte in, then the master's answer: ACK drives SDA low for a bit, NACK
// clocks a bit with SDA still released.
uint32_t byteInLength(bool last) {
    return last ? 8 : 11;
}

uint8_t* appendByteIn(uint8_t* out, bool last) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_INPUT);
    *out++ = MPSSE_BITS_IN_POS;
    *out++ = bitCountByte(BITS_PER_BYTE);
    if (!last) out = appendPinState(out, PINS_SCL_LOW_SDA_LOW);
    *out++ = MPSSE_BITS_OUT_NEG;
    *out++ = bitCountByte(1);
    *out++ = last ? i2c_stream::MASTER_NACK : i2c_stream::MASTER_ACK;
    return out;
}

// Both lines released for the bus free time, their levels read, the start
// (SDA falls while SCL is high), its hold, and SCL low.
uint32_t openingLength(const ConditionHolds& holds) {
    return (holds.busFree + holds.startHold + holds.sclLow) * PIN_STATE_LENGTH + 1;
}

uint8_t* appendOpening(uint8_t* out, const ConditionHolds& holds) {
    out = appendPinState(out, PINS_RELEASED, holds.busFree);
    *out++ = MPSSE_READ_LOW_PINS;
    out = appendPinState(out, PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    return appendPinState(out, PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA released while SCL is low, SCL high, then SDA falls: a repeated start.
uint32_t restartLength(const ConditionHolds& holds) {
    return (2 * holds.sclLow + holds.startSetup + holds.startHold) * PIN_STATE_LENGTH;
}

uint8_t* appendRestart(uint8_t* out, const ConditionHolds& holds) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_INPUT, holds.sclLow);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_RELEASED, holds.startSetup);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    return appendPinState(out, PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA low while SCL is low, SCL high, then both lines released: SDA rises
// while SCL is high, the stop.
uint32_t stopLength(const ConditionHolds& holds) {
    return (holds.sclLow + holds.stopSetup + 1) * PIN_STATE_LENGTH;
}

uint8_t* appendStopCondition(uint8_t* out, const ConditionHolds& holds) {
    out = appendPinState(out, PINS_SCL_LOW_SDA_LOW, holds.sclLow);
    out = appendPinState(out, PINS_SCL_HIGH_SDA_LOW, holds.stopSetup);
    return appendPinState(out, PINS_RELEASED);
}

constexpr uint32_t HEAD_LENGTH = 1;  // the first bad opcode
constexpr uint32_t TAIL_LENGTH = 2;  // the second, and send-immediate

// The longest stop round: standard mode's holds at the fastest master clock.
static_assert(HEAD_LENGTH + TAIL_LENGTH +
                  (holdFor(BUS_MODES[0].sclLow,
                           PIN_STATE_LENGTH* PICOSECONDS_PER_SECOND / FAST_MASTER_CLOCK_HZ) +
                   holdFor(BUS_MODES[0].stopSetup,
                           PIN_STATE_LENGTH* PICOSECONDS_PER_SECOND / FAST_MASTER_CLOCK_HZ) +
                   1) *
                      PIN_STATE_LENGTH <=
              MAX_STOP_LENGTH);
constexpr uint32_t PIN_READ_REPLY = 1;

uint32_t itemLength(const I2C_Message* messages, const ConditionHolds& holds, Cursor at) {
    const I2C_Message& message = messages[at.message];
    if (at.item == 0) {
        const uint32_t restart = at.message == 0 ? 0 : restartLength(holds);
        return restart + byteOutLength(addressByte(message.address, isRead(message)));
    }
    if (isRead(message)) return byteInLength(at.item == message.length);
    return byteOutLength(message.data[at.item - 1]);
}

uint8_t* appendItem(uint8_t* out, const I2C_Message* messages, const ConditionHolds& holds,
                    Cursor at) {
    const I2C_Message& message = messages[at.message];
    if (at.item == 0) {
        if (at.message != 0) out = appendRestart(out, holds);
        return appendByteOut(out, addressByte(message.address, isRead(message)));
    }
    if (isRead(message)) return appendByteIn(out, at.item == message.length);
    return appendByteOut(out, message.data[at.item - 1]);
}

bool before(Cursor a, Cursor b) {
    return a.message < b.message || (a.message == b.message && a.item < b.item);
}

}  // namespace

TransferTiming transferTiming(const Mid_HandleRecord& channel) {
    const uint64_t masterClock =
        channel.deviceType == DEVICE_TYPE_4 ? TYPE_4_MASTER_CLOCK_HZ : FAST_MASTER_CLOCK_HZ;
    const uint64_t commandPs = (PICOSECONDS_PER_SECOND + masterClock - 1) / masterClock;
    // The holds count whole pin states of three cycles each, rounded down in
    // time so that the count comes out high rather than low.
    const uint64_t pinStatePs = PIN_STATE_LENGTH * PICOSECONDS_PER_SECOND / masterClock;

    // A bit takes one clock period, or one and a half with three-phase
    // clocking. The bus mode is that of the bit rate, rounded down, so that
    // a rate just above a mode's limit still gets the longer minimums.
    const uint64_t clock = channel.clockRate;
    const uint64_t bitRate = channel.threePhase ? clock * 2 / 3 : clock;
    const BusMode& mode = busModeOf(static_cast<uint32_t>(bitRate));

    TransferTiming timing{};
    timing.holds.busFree = holdFor(mode.busFree, pinStatePs);
    timing.holds.sclLow = holdFor(mode.sclLow, pinStatePs);
    timing.holds.startSetup = holdFor(mode.startSetup, pinStatePs);
    timing.holds.startHold = holdFor(mode.startHold, pinStatePs);
    timing.holds.stopSetup = holdFor(mode.stopSetup, pinStatePs);
    const uint64_t periods = channel.threePhase ? 3 : 2;  // half periods per bit
    timing.bitPicoseconds = (PICOSECONDS_PER_SECOND * periods + 2 * clock - 1) / (2 * clock);
    timing.commandPicoseconds = commandPs;
    return timing;
}

Cursor nextItem(const I2C_Message* messages, Cursor at) {
    if (at.item < messages[at.message].length) return {at.message, at.item + 1};
    return {at.message + 1, 0};
}

Round planRound(const I2C_Message* messages, uint32_t count, const TransferTiming& timing,
                Cursor begin) {
    const ConditionHolds& holds = timing.holds;
    Round round{};
    round.begin = begin;
    round.opens = begin.message == 0 && begin.item == 0;

    // Room for the stop is kept in every round: whether this one ends the
    // transaction is known only once its items are counted.
    uint64_t stream = HEAD_LENGTH + TAIL_LENGTH + stopLength(holds);
    uint64_t items = 0;
    if (round.opens) stream += openingLength(holds);

    Cursor at = begin;
    while (at.message < count) {
        const uint64_t length = itemLength(messages, holds, at);
        const uint64_t busTime = (items + 1) * BITS_PER_ITEM * timing.bitPicoseconds +
                                 (stream + length) * timing.commandPicoseconds;
        const bool fits =
            stream + length <= MAX_ROUND_STREAM && busTime <= MAX_ROUND_BUS_PICOSECONDS;
        if (!fits && items > 0) break;
        stream += length;
        ++items;
        at = nextItem(messages, at);
    }

    round.end = at;
    round.closes = at.message >= count;
    if (!round.closes) stream -= stopLength(holds);
    round.streamLength = static_cast<uint32_t>(stream);
    round.replyLength =
        static_cast<uint32_t>(2 * ECHO_LENGTH + (round.opens ? PIN_READ_REPLY : 0) + items);
    return round;
}

void buildRound(uint8_t* out, const I2C_Message* messages, uint32_t /*count*/,
                const TransferTiming& timing, const Round& round) {
    *out++ = HEAD_OPCODE;
    if (round.opens) out = appendOpening(out, timing.holds);
    for (Cursor at = round.begin; before(at, round.end); at = nextItem(messages, at)) {
        out = appendItem(out, messages, timing.holds, at);
    }
    if (round.closes) out = appendStopCondition(out, timing.holds);
    *out++ = TAIL_OPCODE;
    *out++ = MPSSE_SEND_IMMEDIATE;
}

uint32_t buildStop(uint8_t* out, const TransferTiming& timing) {
    uint8_t* end = out;
    *end++ = HEAD_OPCODE;
    end = appendStopCondition(end, timing.holds);
    *end++ = TAIL_OPCODE;
    *end++ = MPSSE_SEND_IMMEDIATE;
    return static_cast<uint32_t>(end - out);
}

}  // namespace i2c_transfer
