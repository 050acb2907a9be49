// The rounds of a checked transaction; see transaction_round.h.
#include "transaction_round.h"

#include <cstdint>

#include "i2c_streams.h"
#include "mpsse_commands.h"

namespace i2c_transfer {

namespace {

using i2c_stream::addressByte;
using i2c_stream::bitCountByte;
using i2c_stream::BITS_PER_BYTE;

// A round's limits: the USB transfer size that the initialisation sets, and
// a fifth of the driver's read timeout (5 s) for the bus time of a round, so
// that its answers arrive long before the read gives up.
constexpr uint64_t MAX_ROUND_STREAM = MID_USB_TRANSFER_SIZE;
constexpr uint64_t MAX_ROUND_BUS_PICOSECONDS = uint64_t{MID_READ_TIMEOUT_MS} * 1000000000 / 5;

constexpr PinState PINS_SCL_HIGH_SDA_RELEASED = {0x01, DIR_SCL_OUT_SDA_IN};

constexpr uint32_t BITS_PER_ITEM = BITS_PER_BYTE + 1;  // eight bits and the acknowledge
constexpr uint32_t PIN_READ_REPLY = 1;

// Bit 0 of an acknowledge answer: set when nobody pulled SDA low.
constexpr uint8_t NOT_ACKNOWLEDGED = 0x01;

bool isRead(const I2C_Message& message) {
    return (message.flags & I2C_MSG_READ) != 0;
}

void writeBits(StreamWriter& out, uint8_t opcode, uint8_t bits, uint8_t value) {
    out.byte(opcode);
    out.byte(bitCountByte(bits));
    out.byte(value);
}

// One byte out and the device's acknowledge in. SDA is first driven low (a
// device may still hold its previous acknowledge there); a byte that ends in
// a 1 sends that bit with SDA released, so that the master is not driving it
// high when the device pulls its acknowledge low.
void writeByteOut(StreamWriter& out, uint8_t value) {
    out.pinState(PINS_SCL_LOW_SDA_LOW);
    if ((value & 1) != 0) {
        writeBits(out, MPSSE_BITS_OUT_NEG, BITS_PER_BYTE - 1, value);
        out.pinState(PINS_SCL_LOW_SDA_INPUT);
        writeBits(out, MPSSE_BITS_OUT_NEG, 1, 0xFF);  // clocks the bit; the pull-up makes it a 1
    } else {
        writeBits(out, MPSSE_BITS_OUT_NEG, BITS_PER_BYTE, value);
        out.pinState(PINS_SCL_LOW_SDA_INPUT);
    }
    out.byte(MPSSE_BITS_IN_POS);
    out.byte(bitCountByte(1));
}

// One byte in, then the master's answer: ACK drives SDA low for a bit, NACK
// clocks a bit with SDA still released.
void writeByteIn(StreamWriter& out, bool last) {
    out.pinState(PINS_SCL_LOW_SDA_INPUT);
    out.byte(MPSSE_BITS_IN_POS);
    out.byte(bitCountByte(BITS_PER_BYTE));
    if (!last) out.pinState(PINS_SCL_LOW_SDA_LOW);
    writeBits(out, MPSSE_BITS_OUT_NEG, 1, last ? i2c_stream::MASTER_NACK : i2c_stream::MASTER_ACK);
}

// Both lines released for the bus free time, their levels read, the start
// (SDA falls while SCL is high), its hold, and SCL low.
void writeOpening(StreamWriter& out, const ConditionHolds& holds) {
    out.pinState(PINS_RELEASED, holds.busFree);
    out.byte(MPSSE_READ_LOW_PINS);
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA released while SCL is low, SCL high, then SDA falls: a repeated start.
void writeRestart(StreamWriter& out, const ConditionHolds& holds) {
    out.pinState(PINS_SCL_LOW_SDA_INPUT, holds.sclLow);
    out.pinState(PINS_SCL_HIGH_SDA_RELEASED, holds.startSetup);
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA low while SCL is low, SCL high, then both lines released: SDA rises
// while SCL is high, the stop.
void writeStopCondition(StreamWriter& out, const ConditionHolds& holds) {
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.stopSetup);
    out.pinState(PINS_RELEASED);
}

void writeItem(StreamWriter& out, const I2C_Message* messages, const ConditionHolds& holds,
               Cursor at) {
    const I2C_Message& message = messages[at.message];
    if (at.item == 0) {
        if (at.message != 0) writeRestart(out, holds);
        writeByteOut(out, addressByte(message.address, isRead(message)));
    } else if (isRead(message)) {
        writeByteIn(out, at.item == message.length);
    } else {
        writeByteOut(out, message.data[at.item - 1]);
    }
}

Cursor nextItem(const I2C_Message* messages, Cursor at) {
    if (at.item < messages[at.message].length) return {at.message, at.item + 1};
    return {at.message + 1, 0};
}

bool before(Cursor a, Cursor b) {
    return a.message < b.message || (a.message == b.message && a.item < b.item);
}

}  // namespace

Round planRound(const I2C_Message* messages, uint32_t count, const TransferTiming& timing,
                Cursor begin) {
    const ConditionHolds& holds = timing.holds;
    const Framing anyFraming{};
    Round round{};
    round.begin = begin;
    round.opens = begin.message == 0 && begin.item == 0;

    // Room for the stop is kept in every round: whether this one ends the
    // transaction is known only once its items are counted.
    const uint32_t stop = measure([&](StreamWriter& w) { writeStopCondition(w, holds); });
    uint64_t stream = stop + measure([&](StreamWriter& w) {
                          writeHead(w, anyFraming);
                          writeTail(w, anyFraming);
                          if (round.opens) writeOpening(w, holds);
                      });
    uint64_t items = 0;

    Cursor at = begin;
    while (at.message < count) {
        const uint64_t length =
            measure([&](StreamWriter& w) { writeItem(w, messages, holds, at); });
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
    if (!round.closes) stream -= stop;
    round.streamLength = static_cast<uint32_t>(stream);
    round.replyLength =
        static_cast<uint32_t>(FRAME_REPLY_LENGTH + (round.opens ? PIN_READ_REPLY : 0) + items);
    return round;
}

void writeRound(StreamWriter& out, const I2C_Message* messages, const TransferTiming& timing,
                const Round& round, const Framing& framing) {
    writeHead(out, framing);
    if (round.opens) writeOpening(out, timing.holds);
    for (Cursor at = round.begin; before(at, round.end); at = nextItem(messages, at)) {
        writeItem(out, messages, timing.holds, at);
    }
    if (round.closes) writeStopCondition(out, timing.holds);
    writeTail(out, framing);
}

void takeAnswers(const I2C_Message* messages, const Round& round, const uint8_t* reply,
                 Progress* progress) {
    const uint8_t* answer = reply + HEAD_REPLY_LENGTH;
    if (round.opens) {
        const uint8_t levels = *answer++;
        if ((levels & IDLE_LINES) != IDLE_LINES) {
            progress->failure = FT_OTHER_ERROR;
            return;
        }
    }
    for (Cursor at = round.begin; before(at, round.end); at = nextItem(messages, at)) {
        const I2C_Message& message = messages[at.message];
        const uint8_t value = *answer++;
        if (at.item == 0) {
            if ((value & NOT_ACKNOWLEDGED) != 0) {
                progress->failure = FT_DEVICE_NOT_FOUND;
                return;
            }
        } else if (isRead(message)) {
            message.data[at.item - 1] = value;
        } else if ((value & NOT_ACKNOWLEDGED) != 0) {
            progress->failure = FT_FAILED_TO_WRITE_DEVICE;
            return;
        }
        if (at.item == message.length) progress->completed = at.message + 1;
    }
}

}  // namespace i2c_transfer
