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

// The command that reads bits the device drives. On a stretching channel
// they are sampled on the falling edge: adaptive clocking holds the rising
// edge until the device lets SCL go, and whether the engine samples a
// stretched rising edge before or after that wait is not known; the falling
// edge comes half a period after the wait ended, while the device holds SDA
// steady with SCL high, and a full bit after the edge that let the device
// change SDA (longer than any data valid time of the bus modes).
uint8_t bitsInOpcode(const TransferTiming& timing) {
    return timing.stretching ? MPSSE_BITS_IN_NEG : MPSSE_BITS_IN_POS;
}

// On a stretching channel, just after SCL was released for a stop or a
// repeated start: the pins are read and the round trip's stream pauses here
// (a wait point), so that the host can wait until SCL is really high before
// SDA's edge goes out; pin-state commands do not wait for pin 7. The level
// is then held again for `hold` from the moment the host saw it.
void writeClockWait(StreamWriter& out, const TransferTiming& timing, PinState state,
                    uint32_t hold) {
    if (!timing.stretching) return;
    out.byte(MPSSE_READ_LOW_PINS);
    out.answer();
    out.byte(MPSSE_SEND_IMMEDIATE);
    out.waitPoint();
    out.pinState(state, hold);
}

// One byte out and the device's acknowledge in. SDA is first driven low (a
// device may still hold its previous acknowledge there); a byte that ends in
// a 1 sends that bit with SDA released, so that the master is not driving it
// high when the device pulls its acknowledge low.
void writeByteOut(StreamWriter& out, const TransferTiming& timing, uint8_t value) {
    out.pinState(PINS_SCL_LOW_SDA_LOW);
    if ((value & 1) != 0) {
        writeBits(out, MPSSE_BITS_OUT_NEG, BITS_PER_BYTE - 1, value);
        out.pinState(PINS_SCL_LOW_SDA_INPUT);
        writeBits(out, MPSSE_BITS_OUT_NEG, 1, 0xFF);  // clocks the bit; the pull-up makes it a 1
    } else {
        writeBits(out, MPSSE_BITS_OUT_NEG, BITS_PER_BYTE, value);
        out.pinState(PINS_SCL_LOW_SDA_INPUT);
    }
    out.byte(bitsInOpcode(timing));
    out.byte(bitCountByte(1));
    out.answer();
}

// Both lines released for the bus free time, their levels read, the start
// (SDA falls while SCL is high), its hold, and SCL low.
void writeOpening(StreamWriter& out, const ConditionHolds& holds) {
    out.pinState(PINS_RELEASED, holds.busFree);
    out.byte(MPSSE_READ_LOW_PINS);
    out.answer();
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA released while SCL is low, SCL high, then SDA falls: a repeated start.
void writeRestart(StreamWriter& out, const TransferTiming& timing) {
    const ConditionHolds& holds = timing.holds;
    out.pinState(PINS_SCL_LOW_SDA_INPUT, holds.sclLow);
    out.pinState(PINS_SCL_HIGH_SDA_RELEASED, holds.startSetup);
    writeClockWait(out, timing, PINS_SCL_HIGH_SDA_RELEASED, holds.startSetup);
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.startHold);
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
}

// SDA low while SCL is low, SCL high, then both lines released: SDA rises
// while SCL is high, the stop.
void writeStopCondition(StreamWriter& out, const TransferTiming& timing) {
    const ConditionHolds& holds = timing.holds;
    out.pinState(PINS_SCL_LOW_SDA_LOW, holds.sclLow);
    out.pinState(PINS_SCL_HIGH_SDA_LOW, holds.stopSetup);
    writeClockWait(out, timing, PINS_SCL_HIGH_SDA_LOW, holds.stopSetup);
    out.pinState(PINS_RELEASED);
}

// The eight bits of a byte that the device sends.
void writeBitsIn(StreamWriter& out, const TransferTiming& timing) {
    out.pinState(PINS_SCL_LOW_SDA_INPUT);
    out.byte(bitsInOpcode(timing));
    out.byte(bitCountByte(BITS_PER_BYTE));
    out.answer();
}

// The master's answer to a byte read: ACK drives SDA low for a bit, NACK
// clocks a bit with SDA still released.
void writeAnswer(StreamWriter& out, bool last) {
    if (!last) out.pinState(PINS_SCL_LOW_SDA_LOW);
    writeBits(out, MPSSE_BITS_OUT_NEG, 1, last ? i2c_stream::MASTER_NACK : i2c_stream::MASTER_ACK);
}

bool lastItem(const Job& job, Cursor at) {
    return at.message + 1 == job.count && at.item == job.messages[at.message].length;
}

bool continuesRead(const Job& job, Cursor at) {
    return job.continues && at.message == 0 && at.item == 0;
}

bool heldByte(const Job& job, Cursor at) {
    return job.holds && lastItem(job, at);
}

// Where a round begins or ends inside a read: between two of its bytes. The
// round before then ends after the eight bits of a byte, without the answer,
// and the next round begins with it (an ACK, since more bytes follow). A
// round that fails leaves the device waiting for that answer, and the
// recovery's first clock, with SDA released, is a NACK that lets it go.
bool insideRead(const Job& job, Cursor at) {
    return at.item >= 2 && isRead(job.messages[at.message]);
}

// One item with the conditions around it: the opening before a job's first
// item, the stop after its last; `resumes` when it is the first of a round
// that goes on with a read, `pauses` when it is the last of a round that
// stops inside one.
void writeItem(StreamWriter& out, const Job& job, const TransferTiming& timing, Cursor at,
               bool resumes, bool pauses) {
    const I2C_Message& message = job.messages[at.message];
    const bool opens = at.message == 0 && at.item == 0 && !job.continues;
    if (opens) writeOpening(out, timing.holds);
    if (resumes) writeAnswer(out, false);  // the acknowledge of the byte before
    if (continuesRead(job, at)) {
        writeAnswer(out, false);  // the acknowledge of the count byte read before
    } else if (at.item == 0) {
        if (at.message != 0) writeRestart(out, timing);
        writeByteOut(out, timing, addressByte(message.address, isRead(message)));
    } else if (isRead(message)) {
        writeBitsIn(out, timing);
        if (!heldByte(job, at) && !pauses) writeAnswer(out, at.item == message.length);
    } else {
        writeByteOut(out, timing, message.data[at.item - 1]);
    }
    if (lastItem(job, at) && !job.holds) writeStopCondition(out, timing);
}

// Whether the item begins with a repeated start, and whether a stop follows
// it: on a stretching channel each has a wait point, whose pin read is one
// more answer.
bool restartsAt(const Job& job, Cursor at) {
    return at.item == 0 && at.message != 0 && !continuesRead(job, at);
}

bool stopsAfter(const Job& job, Cursor at) {
    return lastItem(job, at) && !job.holds;
}

// Answer bytes of an item: the pin read of an opening, one for the item
// (none for the acknowledge that continues a read), and on a stretching
// channel the pin reads of its wait points.
uint32_t answersOf(const Job& job, Cursor at, bool stretching) {
    const bool opens = at.message == 0 && at.item == 0 && !job.continues;
    uint32_t answers = (opens ? PIN_READ_REPLY : 0) + (continuesRead(job, at) ? 0 : 1);
    if (stretching) {
        answers +=
            (restartsAt(job, at) ? PIN_READ_REPLY : 0) + (stopsAfter(job, at) ? PIN_READ_REPLY : 0);
    }
    return answers;
}

// The item after `at`; jobs without messages are passed over.
Cursor nextItem(const Job* jobs, uint32_t jobCount, Cursor at) {
    const Job& job = jobs[at.job];
    if (at.item < job.messages[at.message].length) return {at.job, at.message, at.item + 1};
    if (at.message + 1 < job.count) return {at.job, at.message + 1, 0};
    uint32_t next = at.job + 1;
    while (next < jobCount && jobs[next].count == 0)
        ++next;
    return {next, 0, 0};
}

bool before(Cursor a, Cursor b) {
    if (a.job != b.job) return a.job < b.job;
    if (a.message != b.message) return a.message < b.message;
    return a.item < b.item;
}

uint32_t itemLength(const Job& job, const TransferTiming& timing, Cursor at) {
    return measure([&](StreamWriter& w) { writeItem(w, job, timing, at, false, false); });
}

// The length of a pause and a resumption together: an answer's.
uint32_t answerLength() {
    return measure([](StreamWriter& w) { writeAnswer(w, false); });
}

// The stream of a whole job.
uint64_t jobLength(const Job& job, const TransferTiming& timing) {
    uint64_t length = 0;
    for (uint32_t m = 0; m < job.count; ++m) {
        for (uint32_t item = 0; item <= job.messages[m].length; ++item) {
            length += itemLength(job, timing, {0, m, item});
        }
    }
    return length;
}

}  // namespace

Round planRound(const Job* jobs, uint32_t jobCount, const TransferTiming& timing, Cursor begin) {
    const Framing anyFraming{};
    Round round{};
    round.begin = begin;
    uint64_t stream = measure([&](StreamWriter& w) {
        writeHead(w, anyFraming);
        writeClockSet(w, timing);
        writeClockRestore(w, timing);
        writeTail(w, anyFraming);
    });
    uint64_t items = 0;
    uint64_t answers = 0;
    const auto fits = [&](uint64_t length, uint64_t moreItems) {
        const uint64_t busTime = (items + moreItems) * BITS_PER_ITEM * timing.bitPicoseconds +
                                 (stream + length) * timing.commandPicoseconds;
        return stream + length <= MAX_ROUND_STREAM && busTime <= MAX_ROUND_BUS_PICOSECONDS;
    };

    // Room for the answer that a round ending inside a read leaves to the next.
    stream += answerLength();
    Cursor at = begin;
    while (at.job < jobCount) {
        const Job& job = jobs[at.job];
        const bool jobStart = at.message == 0 && at.item == 0;
        if (jobStart && items > 0) {
            uint64_t jobItems = 0;
            for (uint32_t m = 0; m < job.count; ++m)
                jobItems += job.messages[m].length + 1;
            if (!fits(jobLength(job, timing), jobItems)) break;
        }
        const uint64_t length = itemLength(job, timing, at);
        if (!fits(length, 1) && items > 0) break;
        stream += length;
        ++items;
        answers += answersOf(job, at, timing.stretching);
        const bool held = heldByte(job, at);
        round.lastJob = at.job;
        at = nextItem(jobs, jobCount, at);
        if (held) break;
    }

    round.end = at;
    round.replyLength = static_cast<uint32_t>(FRAME_REPLY_LENGTH + answers);
    StreamWriter counter;
    writeRound(counter, jobs, timing, round, anyFraming);
    round.streamLength = counter.length();
    round.waitCount = counter.waitCount();
    return round;
}

void writeRound(StreamWriter& out, const Job* jobs, const TransferTiming& timing,
                const Round& round, const Framing& framing) {
    writeHead(out, framing);
    writeClockSet(out, timing);
    for (Cursor at = round.begin; before(at, round.end);) {
        const Cursor next = nextItem(jobs, round.end.job + 1, at);
        const Job& job = jobs[at.job];
        const bool resumes = !before(round.begin, at) && insideRead(job, at);
        const bool pauses = !before(next, round.end) && round.end.job == at.job &&
                            round.end.message == at.message && insideRead(job, round.end);
        writeItem(out, job, timing, at, resumes, pauses);
        at = next;
    }
    writeClockRestore(out, timing);
    writeTail(out, framing);
}

void takeAnswers(const Job* jobs, const Round& round, const TransferTiming& timing,
                 const uint8_t* reply, JobOutcome* outcomes) {
    const uint8_t idle = idleLines(timing);
    const uint8_t* next = reply + HEAD_REPLY_LENGTH;
    for (Cursor at = round.begin; before(at, round.end);
         at = nextItem(jobs, round.end.job + 1, at)) {
        const Job& job = jobs[at.job];
        JobOutcome& outcome = outcomes[at.job];
        const I2C_Message& message = job.messages[at.message];
        // The answers of this item; the pin reads of its wait points are the
        // host's, not the item's.
        const uint8_t* answer = next;
        next += answersOf(job, at, timing.stretching);
        const bool opens = at.message == 0 && at.item == 0 && !job.continues;
        if (opens) {
            const uint8_t levels = *answer++;
            if (outcome.failure == FT_OK && (levels & idle) != idle) {
                outcome.failure = FT_OTHER_ERROR;
            }
        }
        if (continuesRead(job, at)) continue;
        if (timing.stretching && restartsAt(job, at)) ++answer;
        const uint8_t value = *answer++;
        if (outcome.failure != FT_OK) continue;
        if (at.item == 0) {
            if ((value & NOT_ACKNOWLEDGED) != 0) outcome.failure = FT_DEVICE_NOT_FOUND;
        } else if (isRead(message)) {
            message.data[at.item - 1] = value;
        } else if ((value & NOT_ACKNOWLEDGED) != 0) {
            outcome.failure = FT_FAILED_TO_WRITE_DEVICE;
        }
        if (outcome.failure == FT_OK && at.item == message.length && !heldByte(job, at)) {
            outcome.completed = at.message + 1;
        }
    }
}

bool endsInside(const Round& round, uint32_t job) {
    return round.end.job == job && (round.end.message != 0 || round.end.item != 0);
}

}  // namespace i2c_transfer
