// The devices of the `batch` target's bus, byte by byte as the adapter's
// register device and SMBus device handle them (vadapter/src/register_device.cpp,
// vadapter/src/smbus_device.cpp), and the master's side of a transaction.
#include "batch_model.h"

#include <algorithm>
#include <cstring>

namespace batch_fuzz {
namespace {

// A register device: the first byte of a write sets the pointer, the others
// are stored from it on; with a refused byte k, that byte and those after it
// in the write are refused and not stored.
class Register {
  public:
    // Works directly on the caller's state, so stored bytes and pointer moves outlast this object.
    // Bytes are counted from 1, and a `nackByte` of 0 refuses none.
    Register(RegisterState& state, uint32_t nackByte) : s_(state), nackByte_(nackByte) {}
    // Only the count of written bytes restarts. The pointer stays, which is how a read after a
    // pointer write begins at that address.
    void start(bool read) {
        read_ = read;
        written_ = 0;
    }
    bool write(uint8_t value) {
        // Refused bytes are counted too, so after the first refusal the others fail until the next
        // start. With 3 as the refused byte, the pointer and one data byte are taken and the third
        // byte is not.
        ++written_;
        if (nackByte_ != 0 && written_ >= nackByte_) return false;
        const auto size = static_cast<uint32_t>(s_.memory.size());
        if (written_ == 1) {
            // Memory must not be empty, or the remainder would divide by zero. With 16 bytes,
            // pointer 0x13 becomes 3.
            s_.pointer = value % size;
        } else {
            s_.memory[s_.pointer] = value;
            s_.pointer = (s_.pointer + 1) % size;
        }
        return true;
    }
    // Reading moves the same pointer that writes use and wraps at the end of memory.
    uint8_t read() {
        const uint8_t value = s_.memory[s_.pointer];
        s_.pointer = (s_.pointer + 1) % static_cast<uint32_t>(s_.memory.size());
        return value;
    }

  private:
    RegisterState& s_;
    uint32_t nackByte_;
    bool read_ = false;
    uint32_t written_ = 0;
};

// The SMBus device, as vadapter/src/smbus_device.cpp.
class Smbus {
  public:
    // Registers, blocks and the current address live in the caller's state; the fields here only
    // follow the transaction in progress. The configuration is held by reference and must outlive
    // the device.
    Smbus(SmbusState& state, const SmbusConfig& config) : s_(state), c_(config) {}

    void start(bool read) {
        // A read that continues a write keeps the frame, because its PEC covers both parts from
        // the first address byte on. Other starts begin a new frame.
        if (!(read && continuing_)) frame_.clear();
        frame_.push_back(static_cast<uint8_t>(kSmbus << 1 | (read ? 1 : 0)));
        if (read) {
            // Has to run before `continuing_` is cleared below, since it uses that flag and the
            // bytes of the preceding write to choose the reply.
            prepareRead();
        } else {
            written_.clear();
            refused_ = false;
            pecReceived_ = false;
        }
        continuing_ = false;
        read_ = read;
        addressed_ = true;
    }
    // Takes the command, then data up to its expected length, then with PEC one check byte;
    // anything more is refused.
    bool write(uint8_t value) {
        if (refused_) return false;
        if (written_.empty()) {
            written_.push_back(value);
            frame_.push_back(value);
            return true;
        }
        // The number of data bytes taken so far, without the command, and so the index of the
        // incoming one.
        const size_t position = written_.size() - 1;
        const std::optional<size_t> length = dataLength();
        // An unknown length accepts the byte: either a block's count has yet to arrive, or a
        // register write without PEC may run on.
        if (!pecReceived_ && (!length || position < *length)) {
            written_.push_back(value);
            frame_.push_back(value);
            return true;
        }
        if (c_.pec && !pecReceived_) {
            // The PEC byte is not in the frame when compared. A mismatch marks the whole write
            // refused, and ended() then stores none of it.
            if (value != pecOf(frame_)) {
                refused_ = true;
                return false;
            }
            pecReceived_ = true;
            return true;
        }
        // One byte too many also discards the write as a whole, including data accepted before it.
        refused_ = true;
        return false;
    }
    uint8_t read() {
        uint8_t value = 0xFF;
        // Without a reply length the registers can be read without end. With one, the PEC follows
        // once and further reads give 0xFF.
        if (!replyLength_ || sent_ < *replyLength_) {
            if (fromRegisters_) {
                // Register addresses wrap at 256: base 0xFE and offset 3 read register 0x01.
                value = s_.registers[(base_ + sent_) & 0xFF];
                if (advancesCurrent_) ++s_.current;
            } else {
                value = reply_[sent_];
            }
            frame_.push_back(value);
        } else if (sent_ == *replyLength_ && c_.pec) {
            const uint8_t right = pecOf(frame_);
            // Inverting all the bits makes the wrong PEC differ from the right one for any frame.
            value = c_.wrongPec ? static_cast<uint8_t>(~right) : right;
        }
        ++sent_;
        return value;
    }
    // The end of the device's part: a repeated start (another start follows) or the stop.
    void end(bool stop) {
        // The bus calls this before each start, whichever device was addressed before, so the flag
        // keeps one write from being finished twice.
        if (addressed_) ended(stop);
        addressed_ = false;
        if (stop) {
            continuing_ = false;
            frame_.clear();
        }
    }

  private:
    // A command is a block command if the map has an entry for it, so even an empty block must be
    // present there.
    bool isBlock(uint8_t command) const { return s_.blocks.count(command) != 0; }
    size_t width(uint8_t command) const {
        if (c_.words.count(command) != 0) return 2;
        if (c_.sendByte.count(command) != 0) return 0;
        return 1;
    }
    std::optional<size_t> dataLength() const {
        const uint8_t command = written_[0];
        if (isBlock(command)) {
            if (written_.size() < 2) return std::nullopt;
            // The count byte is itself data, so a count of 5 means six bytes after the command.
            return 1 + size_t{written_[1]};
        }
        if (c_.pec) return width(command);
        return std::nullopt;
    }
    void ended(bool stop) {
        if (read_ || written_.empty() || refused_) return;
        const uint8_t command = written_[0];
        const Bytes data(written_.begin() + 1, written_.end());
        // The current address moves to the command even if a read follows or the data is not
        // stored.
        s_.current = command;
        // Before a repeated start nothing is stored: the bytes are kept as the command and
        // argument of a read. Only a stop commits a write.
        if (!stop) {
            continuing_ = true;
            return;
        }
        if (isBlock(command)) {
            // The block is replaced only if exactly the announced bytes came: {3, a, b, c} is
            // stored, {3, a, b} leaves the old block.
            if (!data.empty() && data.size() == 1 + size_t{data[0]})
                s_.blocks[command] = Bytes(data.begin() + 1, data.end());
            return;
        }
        // Extra bytes go to the registers after the command, wrapping at 256.
        for (size_t i = 0; i < data.size(); ++i)
            s_.registers[(command + i) & 0xFF] = data[i];
    }
    void prepareRead() {
        reply_.clear();
        fromRegisters_ = false;
        advancesCurrent_ = false;
        sent_ = 0;
        // A read with no write before it has no command. It goes on from the current address, and
        // with PEC the reply is one byte.
        if (!continuing_) {
            fromRegisters_ = advancesCurrent_ = true;
            base_ = s_.current;
            replyLength_ = c_.pec ? std::optional<size_t>(1) : std::nullopt;
            return;
        }
        const uint8_t command = written_[0];
        const Bytes argument(written_.begin() + 1, written_.end());
        if (isBlock(command)) {
            // A complete block as argument means a block process call, answered with its bytes
            // reversed behind the unchanged count: {3, 1, 2, 3} gives {3, 3, 2, 1}. Otherwise the
            // stored block is returned.
            if (!argument.empty() && argument.size() == 1 + size_t{argument[0]}) {
                reply_ = argument;
                std::reverse(reply_.begin() + 1, reply_.end());
            } else {
                const Bytes& block = s_.blocks[command];
                reply_.push_back(static_cast<uint8_t>(block.size()));
                reply_.insert(reply_.end(), block.begin(), block.end());
            }
            replyLength_ = reply_.size();
        } else if (argument.size() == 2) {
            // The sum is cut to 16 bits: bytes 0x34, 0x12 give 0x2345, sent as 0x45, 0x23, and
            // 0xFFFF wraps to 0x1110.
            const auto word = static_cast<uint16_t>((argument[0] | argument[1] << 8) + 0x1111);
            reply_ = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
            replyLength_ = 2;
        } else {
            fromRegisters_ = true;
            base_ = command;
            // A send-byte command has width 0, so the minimum of 1 makes a read of it return a
            // register before the PEC.
            replyLength_ =
                c_.pec ? std::optional<size_t>(std::max<size_t>(width(command), 1)) : std::nullopt;
        }
    }

    SmbusState& s_;
    const SmbusConfig& c_;
    Bytes frame_, written_, reply_;
    bool refused_ = false, pecReceived_ = false, continuing_ = false, read_ = false;
    bool addressed_ = false, fromRegisters_ = false, advancesCurrent_ = false;
    uint8_t base_ = 0;
    // No value means the reply has no end; that differs from 0.
    std::optional<size_t> replyLength_;
    size_t sent_ = 0;
};

// The bus: the device a start addressed receives the bytes.
class Bus {
  public:
    Bus(BusState& state, const SmbusConfig& config)
        : a_(state.a, 0), b_(state.b, kRegisterBNackByte), smbus_(state.smbus, config) {}

    bool start(uint32_t address, bool read) {
        // Comes first, so that a write to the SMBus device is closed even when the new start
        // addresses another device.
        smbus_.end(false);
        target_ = address;
        switch (address) {
            case kRegisterA:
                a_.start(read);
                return true;
            case kRegisterB:
                b_.start(read);
                return true;
            case kSmbus:
                smbus_.start(read);
                return true;
            default:
                return false;
        }
    }
    bool write(uint8_t value) {
        switch (target_) {
            case kRegisterA:
                return a_.write(value);
            case kRegisterB:
                return b_.write(value);
            case kSmbus:
                return smbus_.write(value);
            default:
                return false;
        }
    }
    uint8_t read() {
        switch (target_) {
            case kRegisterA:
                return a_.read();
            case kRegisterB:
                return b_.read();
            case kSmbus:
                return smbus_.read();
            default:
                return 0xFF;  // nobody drives SDA
        }
    }
    // Only the SMBus device waits for the stop; the register devices store as the bytes arrive.
    void stop() { smbus_.end(true); }

  private:
    Register a_, b_;
    Smbus smbus_;
    uint32_t target_ = kAbsent;
};

// The first byte is the address, the others the values from there on: {5, x, y} allows x at 5 and
// y at 6, modulo the size. An address alone allows nothing, and repeated writes to one place
// collect in its set.
void allowAt(std::map<uint32_t, std::set<uint8_t>>& into, const Bytes& data, uint32_t size) {
    if (data.size() < 2) return;
    for (size_t j = 1; j < data.size(); ++j)
        into[(data[0] + j - 1) % size].insert(data[j]);
}

}  // namespace

// The SMBus CRC-8: polynomial 0x07, start value 0, highest bit first. An empty frame gives 0 and
// the single byte 0x01 gives 0x07.
uint8_t pecOf(const Bytes& frame) {
    uint8_t crc = 0;
    for (uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

Outcome predict(const BusState& before, const SmbusConfig& config,
                const std::vector<Message>& messages) {
    Outcome out;
    out.after = before;
    out.reads.resize(messages.size());
    // The devices work on the copy in `out.after`, so `before` stays as it was.
    Bus bus(out.after, config);
    bool failed = false;
    // Keeps the first failure only; later ones change neither the status nor the completed count.
    auto fail = [&](FT_STATUS status, uint32_t at) {
        if (failed) return;
        failed = true;
        out.status = status;
        out.completed = at;
    };
    for (uint32_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        // A failure here does not leave the loop. Later messages still reach the devices and
        // change `out.after`, until a block read stops the run.
        if (!bus.start(m.address, m.read)) fail(FT_DEVICE_NOT_FOUND, i);
        if (!m.read) {
            for (uint8_t value : m.data)
                if (!bus.write(value)) fail(FT_FAILED_TO_WRITE_DEVICE, i);
        } else if (m.blockRead) {
            // The count reaches the host in a round trip of its own: a
            // failure before it ends the transaction there, and so does a
            // count outside 1 to 32 (the count answered with NACK).
            const uint8_t count = bus.read();
            out.reads[i].push_back(count);
            if (failed) break;
            if (count == 0 || count > I2C_SMBUS_BLOCK_MAX) {
                fail(I2C_STATUS_BLOCK_COUNT_ERROR, i);
                break;
            }
            // The count is already read, so what remains is the block plus the extra bytes less
            // one: count 5 with a PEC byte reads 6 more.
            for (uint32_t j = 0; j < count + m.extra - 1; ++j)
                out.reads[i].push_back(bus.read());
        } else {
            for (uint32_t j = 0; j < m.length; ++j)
                out.reads[i].push_back(bus.read());
        }
        if (!failed) out.completed = i + 1;
    }
    // Also reached after a break, so a write to the SMBus device that was still open is committed
    // or dropped here.
    bus.stop();
    return out;
}

// Merges by union, so a place may afterwards hold any value that either side allowed.
void Allowed::add(const Allowed& more) {
    for (const auto& [at, values] : more.a)
        a[at].insert(values.begin(), values.end());
    for (const auto& [at, values] : more.b)
        b[at].insert(values.begin(), values.end());
    for (const auto& [at, values] : more.smbus)
        smbus[at].insert(values.begin(), values.end());
    for (const auto& [command, values] : more.blocks)
        blocks[command].insert(values.begin(), values.end());
}

// Collects the values the writes could leave, without asking which bytes a device would refuse.
// `before` serves only to tell block commands from registers.
Allowed allowedWrites(const BusState& before, const std::vector<Message>& messages) {
    Allowed allowed;
    for (const Message& m : messages) {
        if (m.read) continue;
        if (m.address == kRegisterA) allowAt(allowed.a, m.data, kRegisterASize);
        if (m.address == kRegisterB) allowAt(allowed.b, m.data, kRegisterBSize);
        if (m.address != kSmbus || m.data.empty()) continue;
        if (before.smbus.blocks.count(m.data[0]) != 0) {
            // A block is allowed only as a whole, so a write cut short adds nothing. Bytes after
            // it, such as a PEC, are left out: {command, 2, a, b, pec} allows {a, b}.
            if (m.data.size() >= 2 && m.data.size() >= 2 + size_t{m.data[1]}) {
                allowed.blocks[m.data[0]].insert(
                    Bytes(m.data.begin() + 2, m.data.begin() + 2 + m.data[1]));
            }
        } else {
            // A PEC byte at the end of the data is taken as one more register value, so the
            // allowed set can be wider than what the device stores.
            allowAt(allowed.smbus, m.data, 256);
        }
    }
    return allowed;
}

namespace {

bool pecProtocol(uint32_t protocol) {
    return protocol != I2C_SMBUS_QUICK && protocol != I2C_SMBUS_I2C_BLOCK_DATA;
}

// The checks of I2C_SMBusTransfer before anything is sent.
FT_STATUS refusal(const SmbusRequest& r) {
    // These checks precede the protocol's, so an unknown protocol with a bad address gives
    // FT_INVALID_PARAMETER, not FT_NOT_SUPPORTED.
    if (r.address > 127 || (r.flags & ~I2C_SMBUS_PEC) != 0) return FT_INVALID_PARAMETER;
    if (r.readWrite != I2C_SMBUS_READ && r.readWrite != I2C_SMBUS_WRITE)
        return FT_INVALID_PARAMETER;
    const bool read = r.readWrite == I2C_SMBUS_READ;
    const bool badCount = r.data.block[0] < 1 || r.data.block[0] > I2C_SMBUS_BLOCK_MAX;
    switch (r.protocol) {
        case I2C_SMBUS_QUICK:
            return read ? FT_NOT_SUPPORTED : FT_OK;
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            return FT_OK;
        case I2C_SMBUS_BLOCK_DATA:
            // In a block read the device supplies the count, so the caller's is not checked. The
            // two protocols below use the caller's count in both directions.
            return !read && badCount ? FT_INVALID_PARAMETER : FT_OK;
        case I2C_SMBUS_BLOCK_PROC_CALL:
        case I2C_SMBUS_I2C_BLOCK_DATA:
            return badCount ? FT_INVALID_PARAMETER : FT_OK;
        default:
            return FT_NOT_SUPPORTED;
    }
}

// Returns the count followed by its bytes. The count must have passed refusal(), or the range
// could run beyond the block.
Bytes blockOut(const I2C_SMBusData& data) {
    return Bytes(data.block, data.block + 1 + data.block[0]);
}

}  // namespace

SmbusOutcome predictSmbus(const BusState& before, const SmbusConfig& config,
                          const SmbusRequest& r) {
    SmbusOutcome out;
    out.after = before;
    out.data = r.data;
    out.status = refusal(r);
    // A refused request leaves the bus as it was, returns the caller's data unchanged and lists no
    // messages.
    if (out.status != FT_OK) return out;
    out.sent = true;
    const bool read = r.readWrite == I2C_SMBUS_READ;
    const bool pec = (r.flags & I2C_SMBUS_PEC) != 0 && pecProtocol(r.protocol);
    // The address bytes appear only in the PEC frames: 0x48 becomes 0x90 for the write and 0x91
    // for the read.
    const uint8_t wAddress = static_cast<uint8_t>(r.address << 1);
    const uint8_t rAddress = static_cast<uint8_t>(r.address << 1 | 1);
    // The write part, the read part (its length, or a block read), and the frame.
    Bytes out1;
    bool hasRead = false, block = false;
    uint32_t readLength = 0;
    switch (r.protocol) {
        case I2C_SMBUS_QUICK:
            break;
        case I2C_SMBUS_BYTE:
            if (read) {
                // A receive byte sends no command, so `out1` stays empty and no write part is made
                // for it.
                hasRead = true;
                readLength = 1;
            } else {
                out1 = {r.command};
            }
            break;
        case I2C_SMBUS_BYTE_DATA:
            out1 = {r.command};
            if (read) {
                hasRead = true;
                readLength = 1;
            } else {
                out1.push_back(r.data.byte);
            }
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            out1 = {r.command};
            if (read && r.protocol == I2C_SMBUS_WORD_DATA) {
                hasRead = true;
                readLength = 2;
            } else {
                // Words travel low byte first.
                out1.push_back(static_cast<uint8_t>(r.data.word & 0xFF));
                out1.push_back(static_cast<uint8_t>(r.data.word >> 8));
                if (r.protocol == I2C_SMBUS_PROC_CALL) {
                    hasRead = true;
                    readLength = 2;
                }
            }
            break;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            out1 = {r.command};
            if (read && r.protocol == I2C_SMBUS_BLOCK_DATA) {
                hasRead = block = true;
            } else {
                const Bytes b = blockOut(r.data);
                out1.insert(out1.end(), b.begin(), b.end());
                if (r.protocol == I2C_SMBUS_BLOCK_PROC_CALL) hasRead = block = true;
            }
            break;
        default:  // I2C block
            out1 = {r.command};
            if (read) {
                hasRead = true;
                readLength = r.data.block[0];
            } else {
                // Unlike the SMBus blocks, the count is not sent; only the data bytes follow the
                // command.
                out1.insert(out1.end(), r.data.block + 1, r.data.block + 1 + r.data.block[0]);
            }
            break;
    }
    // A quick command has neither data nor a read, yet still needs its write message, which
    // carries the address alone.
    const bool writePart = !hasRead || !out1.empty();
    if (writePart) {
        Message w{r.address, false, false, 1, 0, out1};
        // With a read to follow, the PEC comes from the device at the end of that read, so none is
        // added to the write.
        if (pec && !hasRead) {
            Bytes frame{wAddress};
            frame.insert(frame.end(), out1.begin(), out1.end());
            w.data.push_back(pecOf(frame));
        }
        out.messages.push_back(w);
    }
    if (hasRead) {
        // A word with PEC reads 3 bytes. For a block read predict() ignores this length and uses
        // the count and the extra bytes.
        Message m{r.address, true, block, pec ? 2u : 1u, readLength + (pec ? 1u : 0u), {}};
        out.messages.push_back(m);
    }
    const Outcome o = predict(before, config, out.messages);
    out.after = o.after;
    out.status = o.status;
    if (o.status != FT_OK || !hasRead) return out;
    Bytes got = o.reads.back();
    if (pec) {
        Bytes frame;
        if (writePart) {
            frame.push_back(wAddress);
            frame.insert(frame.end(), out1.begin(), out1.end());
        }
        frame.push_back(rAddress);
        // The last byte received is the PEC itself and stays out of the frame. A successful read
        // with PEC has at least two bytes, so `end() - 1` is valid.
        frame.insert(frame.end(), got.begin(), got.end() - 1);
        if (pecOf(frame) != got.back()) {
            out.status = I2C_STATUS_PEC_ERROR;
            return out;
        }
        // Removed before the copies below, which would otherwise write the PEC into the caller's
        // data.
        got.pop_back();
    }
    switch (r.protocol) {
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
            out.data.byte = got[0];
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            out.data.word = static_cast<uint16_t>(got[0] | got[1] << 8);
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            // The count in `block[0]` is left as the caller set it, because this protocol does not
            // return one.
            std::copy(got.begin(), got.end(), out.data.block + 1);
            break;
        default:  // the blocks: the count, then the bytes
            std::copy(got.begin(), got.end(), out.data.block);
            break;
    }
    return out;
}

// Compares only the part of the data that the protocol returns; plain writes and quick commands
// pass without a comparison.
bool smbusDataRight(const SmbusRequest& r, const I2C_SMBusData& expected,
                    const I2C_SMBusData& got) {
    switch (r.protocol) {
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
            return r.readWrite != I2C_SMBUS_READ || got.byte == expected.byte;
        case I2C_SMBUS_WORD_DATA:
            return r.readWrite != I2C_SMBUS_READ || got.word == expected.word;
        case I2C_SMBUS_PROC_CALL:
            return got.word == expected.word;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
        case I2C_SMBUS_I2C_BLOCK_DATA:
            // A block process call returns data although its direction is a write, so it must not
            // be skipped with the writes.
            if (r.readWrite != I2C_SMBUS_READ && r.protocol != I2C_SMBUS_BLOCK_PROC_CALL)
                return true;
            // The count is compared along with its bytes, so a different length is noticed, while
            // bytes beyond the expected count are ignored.
            return std::memcmp(got.block, expected.block, 1u + expected.block[0]) == 0;
        default:
            return true;
    }
}

}  // namespace batch_fuzz
