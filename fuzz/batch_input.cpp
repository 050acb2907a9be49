// Decoding of the `batch` target's input. Every input decodes to a program:
// selectors are taken modulo their ranges, and reads past the end give zeros.
#include "batch_input.h"

#include <algorithm>
#include <cstdio>

namespace batch_fuzz {
namespace {

// The loop in decode() stops at this many steps, and input left over after the twelfth is ignored.
constexpr size_t kMaxSteps = 12;
// Counts only steps that really received a rule. Once six have, later steps still consume their
// rule bytes but drop the rules.
constexpr size_t kMaxStepsWithRules = 6;
constexpr uint32_t kMaxBatch = 6;
constexpr uint32_t kMaxSmbusBatch = 8;

// A cursor over the caller's bytes. It keeps the pointer without copying, so the buffer must
// outlive it.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    // At the end the position stays put and zeros come back without limit, so the decoders below
    // need no length checks and a step cut short is still complete.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Indexed by two selector bits, so it must keep four entries.
constexpr uint32_t kTargets[] = {kRegisterA, kRegisterB, kSmbus, kAbsent};

// The step 37 is odd, so values repeat only after 256 bytes and a shifted or swapped byte shows
// up. Seed 10 and length 3 give 10, 47, 84.
Bytes pattern(uint32_t length, uint8_t seed) {
    Bytes out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 37);
    return out;
}

MessageSpec writeOf(uint32_t address, Bytes data) {
    MessageSpec m;
    m.address = address;
    // The length has to be taken before the next line moves the bytes out of `data`. The flags
    // keep their default of 0, which makes the message a write.
    m.length = static_cast<uint32_t>(data.size());
    m.data = std::move(data);
    return m;
}

// A block read: data[0] the bytes beside the block (1, or 2 with a PEC
// byte), room for the count, 32 bytes and `slack` more.
MessageSpec blockReadOf(uint32_t address, uint8_t extra, uint32_t slack) {
    MessageSpec m;
    m.address = address;
    m.flags = I2C_MSG_READ | I2C_MSG_RECV_LEN;
    // With a PEC byte and slack 3 this is 2 + 32 + 3 = 37. For a block read `length` is therefore
    // the size of the buffer, while `data` holds just one byte.
    m.length = extra + I2C_SMBUS_BLOCK_MAX + slack;
    m.data = {extra};
    return m;
}

// A message: selector bits 0 and 1 the target, bit 2 a read, bit 3 a block
// read, bit 4 its PEC byte; bits 5 to 7 above 4 make it invalid (when
// `invalid` allows: one invalid message a transaction).
MessageSpec decodeMessage(Reader& in, bool& invalidAllowed) {
    // A read consumes two input bytes and a write three. Selector 0xA5, for instance, has target
    // index 1, bit 2 set and bit 3 clear, so it is a plain read, and its top bits give 5, an
    // address beyond 7 bits.
    const uint8_t sel = in.byte();
    const uint8_t length = in.byte();
    const uint32_t address = kTargets[sel & 3];
    const bool read = (sel & 4) != 0;
    MessageSpec m;
    // Bit 3 counts only together with bit 2; a write with bit 3 set stays an ordinary write.
    if (read && (sel & 8) != 0) {
        m = blockReadOf(address, (sel & 16) != 0 ? 2 : 1, length % 4);
    } else if (read) {
        m.address = address;
        m.flags = I2C_MSG_READ;
        // Gives 1 to 40, so a read of no bytes arises only from the invalid case 6 below.
        m.length = 1 + length % 40;
    } else {
        // Consumed even when the length comes out as 0, which keeps the input position independent
        // of the length.
        const uint8_t first = in.byte();
        Bytes data = pattern(length % 24, first);
        if (!data.empty()) data[0] = first;
        m = writeOf(address, std::move(data));
    }
    const uint32_t invalid = sel >> 5;
    if (invalid < 5 || !invalidAllowed) return m;
    // The flag belongs to the caller, so clearing it here makes later messages of the same
    // transaction ignore their invalid bits and stay valid.
    invalidAllowed = false;
    switch (invalid) {
        case 5:  // an address beyond 7 bits
            m.address |= 0x80;
            break;
        case 6:  // a read of no bytes, or a write's data missing
            if (read) {
                // Assigning the flags, not adding to them, drops I2C_MSG_RECV_LEN, so a block read
                // also turns into a plain read of length 0.
                m.flags = I2C_MSG_READ;
                m.length = 0;
                m.data.clear();
            } else {
                // A write of length 0 has no data that could be missing, so the length is raised
                // to at least 1. The bytes stay in `data`; `nullData` alone marks them as
                // withheld.
                m.length = std::max<uint32_t>(m.length, 1);
                m.nullData = true;
            }
            break;
        default:  // a ten-bit address or an unknown flag
            // Bit 4 has a second role here: in a block read it has already chosen the PEC byte.
            // The other flags are kept.
            m.flags |= (sel & 16) != 0 ? I2C_MSG_TEN : 0x8000u;
            break;
    }
    return m;
}

TransactionSpec decodeTransaction(Reader& in, bool allowEmpty) {
    TransactionSpec t;
    const uint8_t head = in.byte();
    // One to three messages: head 5 gives 1 + 5 % 3 = 3.
    const uint32_t count = 1 + head % 3;
    // Only a batch passes `allowEmpty`. There the sixteen heads from 0xF0 up mean a transaction
    // without messages, and bit 3 chooses between a null array and an empty one. Elsewhere 0xF0 is
    // simply one message.
    if (allowEmpty && (head & 0xF0) == 0xF0) {
        t.nullMessages = (head & 8) != 0;  // else no message at all
        return t;
    }
    bool invalidAllowed = true;
    for (uint32_t i = 0; i < count; ++i)
        t.messages.push_back(decodeMessage(in, invalidAllowed));
    return t;
}

// A register device's block read: its pointer, then the block read.
TransactionSpec decodeRegisterBlockRead(Reader& in) {
    // Selector 0x0B picks register device B, a PEC byte and slack 2, so the read's length is 2 +
    // 32 + 2 = 36. The pointer write comes first because the byte it points at becomes the block's
    // count.
    const uint8_t sel = in.byte();
    const uint8_t pointer = in.byte();
    const uint32_t address = (sel & 1) != 0 ? kRegisterB : kRegisterA;
    TransactionSpec t;
    t.messages.push_back(writeOf(address, {pointer}));
    t.messages.push_back(blockReadOf(address, (sel & 2) != 0 ? 2 : 1, (sel >> 2) % 4));
    return t;
}

// A write of counts into a register device: the pointer, then 1 to 4 bytes.
TransactionSpec decodeCountWrite(Reader& in) {
    const uint8_t sel = in.byte();
    const uint8_t pointer = in.byte();
    // The pointer leads the data because the device takes the first byte of a write as its
    // address. The loop's `<=` makes it run at least once: selector 6 gives 3, hence four bytes
    // after the pointer.
    Bytes data{pointer};
    for (uint32_t i = 0; i <= (sel >> 1) % 4; ++i)
        data.push_back(in.byte());
    TransactionSpec t;
    t.messages.push_back(writeOf((sel & 1) != 0 ? kRegisterB : kRegisterA, std::move(data)));
    return t;
}

// The commands that suit each protocol on the SMBus device: register
// commands for bytes, word commands for words, block commands for blocks,
// send-byte commands for a send byte.
uint8_t commandFor(uint32_t protocol, uint8_t sel) {
    switch (protocol) {
        case I2C_SMBUS_BYTE:
            return static_cast<uint8_t>(0xF0 + sel % 4);
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            return static_cast<uint8_t>(0x20 + sel % 8);
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            return static_cast<uint8_t>(0x80 + sel % 8);
        default: {
            // The remaining protocols get 0x00 to 0x1F or 0x30 to 0x6F; the gap keeps them off the
            // word commands. 0x1F stays as it is, while 0x25 becomes 0x35.
            const uint32_t c = sel % 0x60;
            return static_cast<uint8_t>(c < 0x20 ? c : c + 0x10);
        }
    }
}

// A request: byte 0 the protocol (modulo 10: the eight, an unknown one, the
// quick command as a read), bit 4 PEC, bit 5 a read, bits 6 and 7 the target
// (the SMBus device twice, 0x48, nobody); then the command, two data bytes.
SmbusRequest decodeRequest(Reader& in) {
    static const uint32_t kProtocols[] = {I2C_SMBUS_QUICK,
                                          I2C_SMBUS_BYTE,
                                          I2C_SMBUS_BYTE_DATA,
                                          I2C_SMBUS_WORD_DATA,
                                          I2C_SMBUS_PROC_CALL,
                                          I2C_SMBUS_BLOCK_DATA,
                                          I2C_SMBUS_BLOCK_PROC_CALL,
                                          I2C_SMBUS_I2C_BLOCK_DATA,
                                          6,
                                          I2C_SMBUS_QUICK};
    // All four bytes are read whatever the protocol, so a request has a fixed size in the input.
    const uint8_t sel = in.byte();
    const uint8_t command = in.byte();
    const uint8_t d0 = in.byte();
    const uint8_t d1 = in.byte();
    SmbusRequest r;
    // The remainder uses the whole byte, so the flag bits also shift the protocol. Selector 0x35
    // is 53, which gives index 3, a word, with PEC, as a read, to the SMBus device.
    const uint32_t which = sel % 10;
    r.protocol = kProtocols[which];
    r.flags = (sel & 16) != 0 ? I2C_SMBUS_PEC : 0;
    r.readWrite = (sel & 32) != 0 || which == 9 ? I2C_SMBUS_READ : I2C_SMBUS_WRITE;
    // A process call both sends and receives, so its direction says nothing and is set to one
    // value, overriding bit 5.
    if (r.protocol == I2C_SMBUS_PROC_CALL || r.protocol == I2C_SMBUS_BLOCK_PROC_CALL)
        r.readWrite = I2C_SMBUS_WRITE;
    static const uint32_t kRequestTargets[] = {kSmbus, kSmbus, kRegisterA, kAbsent};
    r.address = kRequestTargets[sel >> 6];
    r.command = commandFor(r.protocol, command);
    // The first data byte is the low one: 0x34 then 0x12 give 0x1234.
    r.data.word = static_cast<uint16_t>(d0 | d1 << 8);
    if (r.protocol == I2C_SMBUS_BLOCK_DATA || r.protocol == I2C_SMBUS_BLOCK_PROC_CALL ||
        r.protocol == I2C_SMBUS_I2C_BLOCK_DATA) {
        // Counts 0 to 35: the 32 allowed and some beyond (refused for writes).
        r.data.block[0] = static_cast<uint8_t>(d0 % 36);
        // All 33 bytes are filled whatever the count, so a count below the maximum leaves no unset
        // bytes behind it.
        const Bytes bytes = pattern(I2C_SMBUS_BLOCK_MAX + 1, d1);
        std::copy(bytes.begin(), bytes.end(), r.data.block + 1);
    }
    return r;
}

}  // namespace

// One byte gives the chip and the PEC mode, then steps follow. Empty input gives a program without
// steps. The end of input is tested only between steps, so a step begun on the last byte is
// completed with zeros.
Program decode(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Program program;
    const uint8_t first = in.byte();
    program.chip = transfer_fuzz::chipOf(first);
    program.pecMode = (first >> 3) % 3;
    size_t withRules = 0;
    while (in.more() && program.steps.size() < kMaxSteps) {
        const uint8_t head = in.byte();
        Step step;
        // Bits 0 to 2 choose the call, bits 3 and 4 the number of rules, bits 5 and 6 what is
        // queued. Head 0x4A is an SMBus request with one rule and a misaligned earlier reply
        // before it. Cases that set no call keep the default, kTransfer.
        switch (head & 7) {
            case 0:
                step.transactions.push_back(decodeTransaction(in, false));
                break;
            case 1:
            case 7: {
                step.call = Call::kBatch;
                const uint32_t count = 1 + in.byte() % kMaxBatch;
                for (uint32_t i = 0; i < count; ++i)
                    step.transactions.push_back(decodeTransaction(in, true));
                break;
            }
            case 2:
                step.call = Call::kSmbus;
                step.requests.push_back(decodeRequest(in));
                break;
            case 3: {
                step.call = Call::kSmbusBatch;
                const uint32_t count = 1 + in.byte() % kMaxSmbusBatch;
                for (uint32_t i = 0; i < count; ++i)
                    step.requests.push_back(decodeRequest(in));
                break;
            }
            case 4:
                step.transactions.push_back(decodeRegisterBlockRead(in));
                break;
            case 5:
                step.call = Call::kInit;
                break;
            default:
                step.transactions.push_back(decodeCountWrite(in));
                break;
        }
        const uint32_t rules = (head >> 3) & 3;
        for (uint32_t i = 0; i < rules; ++i) {
            uint8_t bytes[5];
            // The five bytes are read before the cap is tested, so what follows in the input
            // decodes the same whether or not the rule is kept.
            for (uint8_t& b : bytes)
                b = in.byte();
            if (withRules < kMaxStepsWithRules) step.rules.push_back(transfer_fuzz::ruleOf(bytes));
        }
        // Counted after the step's rules are complete, so the sixth step with rules keeps all of
        // them.
        if (!step.rules.empty()) ++withRules;
        // An init step reads no bytes for the queue, whatever its head says.
        if (step.call != Call::kInit) {
            step.queued = static_cast<Queued>((head >> 5) & 3);
            if (step.queued == Queued::kRawBytes) {
                // At most 47 raw bytes; a length of 0 leaves the kind as kRawBytes with nothing to
                // queue.
                const uint32_t length = in.byte() % 48;
                for (uint32_t i = 0; i < length; ++i)
                    step.raw.push_back(in.byte());
            } else if (step.queued != Queued::kNothing) {
                step.queuedA = in.byte();
            }
        }
        program.steps.push_back(std::move(step));
    }
    return program;
}

namespace {

std::string describeMessage(const MessageSpec& m) {
    char text[96];
    // The block read is tested first, because it carries I2C_MSG_READ as well and would otherwise
    // be printed as a plain read.
    std::snprintf(text, sizeof text, "[%s 0x%02X flags 0x%X, %u bytes%s",
                  (m.flags & I2C_MSG_RECV_LEN) != 0 ? "block read"
                  : (m.flags & I2C_MSG_READ) != 0   ? "read"
                                                    : "write",
                  m.address, m.flags, m.length, m.nullData ? ", null data" : "");
    std::string out = text;
    // Prints at most four bytes and marks the rest: five bytes from 0x01 on end as ": 01 26 4B 70
    // ...]". For a block read the one byte shown is its extra count.
    for (size_t i = 0; i < std::min<size_t>(m.data.size(), 4); ++i) {
        std::snprintf(text, sizeof text, "%s%02X", i == 0 ? ": " : " ", m.data[i]);
        out += text;
    }
    return out + (m.data.size() > 4 ? " ...]" : "]");
}

std::string describeTransaction(const TransactionSpec& t) {
    // Keeps a null array apart from an empty one, which prints as "{}".
    if (t.nullMessages) return "{null messages}";
    std::string out = "{";
    for (const auto& m : t.messages)
        out += describeMessage(m);
    return out + "}";
}

std::string describeRequest(const SmbusRequest& r) {
    char text[128];
    // The first three bytes of the block are printed for any protocol; for a block they are the
    // count and the first two data bytes.
    std::snprintf(text, sizeof text,
                  "(0x%02X %s protocol %u command 0x%02X%s, data %02X %02X %02X)", r.address,
                  r.readWrite == I2C_SMBUS_READ ? "read" : "write", r.protocol, r.command,
                  (r.flags & I2C_SMBUS_PEC) != 0 ? " PEC" : "", r.data.block[0], r.data.block[1],
                  r.data.block[2]);
    return text;
}

}  // namespace

// Relies on the shape decode() gives a step: a kTransfer step needs a transaction and a kSmbus
// step a request, since element 0 is read without a check.
std::string describe(const Step& step) {
    std::string out;
    switch (step.call) {
        case Call::kInit:
            out = "I2C_InitChannel";
            break;
        case Call::kTransfer:
            out = "I2C_Transfer " + describeTransaction(step.transactions[0]);
            break;
        case Call::kBatch:
            out = "I2C_TransferBatch";
            for (const auto& t : step.transactions)
                out += " " + describeTransaction(t);
            break;
        case Call::kSmbus:
            out = "I2C_SMBusTransfer " + describeRequest(step.requests[0]);
            break;
        case Call::kSmbusBatch:
            out = "I2C_SMBusBatch";
            for (const auto& r : step.requests)
                out += " " + describeRequest(r);
            break;
    }
    char text[160];
    for (const auto& r : step.rules) {
        // A rule whose text exceeds 159 characters is cut, not overrun.
        std::snprintf(text, sizeof text, "; its %s #%u: %s", r.call.c_str(), r.nth,
                      r.effect.c_str());
        out += text;
    }
    // Indexed by the numeric value of Queued, so the order must match the enumerators and a new
    // one needs its own text here.
    static const char* const kQueued[] = {"", "; queued before it: an earlier reply",
                                          "; queued before it: an earlier reply, misaligned",
                                          "; queued before it: raw bytes"};
    out += kQueued[static_cast<int>(step.queued)];
    return out;
}

}  // namespace batch_fuzz
