/*
 * Models the SMBus device as a set of hooks that act on two buffers. Bytes written gather in
 * written_ (command, then data) and, with the address bytes and the bytes read, in frame_, over
 * which the PEC is computed. When a write part ends at a stop, its data is stored; otherwise
 * continuing_ is set and the read that follows takes its command and argument from written_.
 * prepareRead() settles the source and length of the reply once, and byteToRead() then hands it
 * out by position.
 */
#include "smbus_device.h"

#include <algorithm>

#include "hex.h"
#include "pec.h"

namespace vd2xx {

SmbusDevice::SmbusDevice(const BusDeviceConfig& config, BusContext context)
    : address_(config.address),
      config_(config.smbus),
      context_(context),
      blocks_(config.smbus.blocks) {
    std::copy(config.data.begin(), config.data.end(), registers_.begin());
}

std::string SmbusDevice::name() const {
    return "smbus " + hexByte(address_);
}

void SmbusDevice::onStop() {
    // transactionEnded() is not told what ended the transaction; this flag, set only around the
    // base class's stop handling, lets it tell a stop from a repeated start.
    stopping_ = true;
    I2cTarget::onStop();
    stopping_ = false;
    // A write part may have been followed by a start that began no transaction here. Left set, the
    // flag would make a later, separate read look like its continuation.
    continuing_ = false;
    frame_.clear();
}

void SmbusDevice::transactionStarted(bool read) {
    // A read after our own write part continues its transaction (and its PEC).
    if (!(read && continuing_)) frame_.clear();
    // Address 0x28 gives 0x50 for a write and 0x51 for a read. In a combined transaction both
    // bytes enter the PEC.
    frame_.push_back(static_cast<uint8_t>(address_ << 1 | (read ? 1 : 0)));
    if (read) {
        // Must run before continuing_ is cleared below, because it chooses the reply by that flag.
        prepareRead();
    } else {
        written_.clear();
        refused_ = false;
        pecReceived_ = false;
    }
    continuing_ = false;
}

std::optional<size_t> SmbusDevice::dataLength() const {
    // Needs the command to be in written_ already; byteWritten() handles the first byte before it
    // calls this.
    const uint8_t command = written_[0];
    if (isBlock(command)) {
        if (written_.size() < 2) return std::nullopt;  // the count is still to come
        // The count byte is itself part of the data, so a count of 3 gives 4.
        return 1 + size_t{written_[1]};
    }
    if (config_.pec) return config_.width[command];
    return std::nullopt;
}

bool SmbusDevice::refuse(const std::string& why) {
    // Stays set for the rest of the write: later bytes are refused without another note, and
    // transactionEnded() leaves the current command as it was.
    refused_ = true;
    context_.note(name() + " " + why + ": not acknowledged, nothing of the write is stored");
    return false;
}

bool SmbusDevice::byteWritten(uint8_t value) {
    if (refused_) return false;
    if (written_.empty()) {
        written_.push_back(value);
        frame_.push_back(value);
        return true;
    }
    const size_t position = written_.size() - 1;  // of this byte among the data
    const std::optional<size_t> length = dataLength();
    // For a word command with PEC on, positions 0 and 1 are data and position 2 is the PEC. At
    // width 0 the byte right after the command is already the PEC.
    if (!pecReceived_ && (!length || position < *length)) {
        written_.push_back(value);
        frame_.push_back(value);
        return true;
    }
    if (config_.pec && !pecReceived_) {
        const uint8_t expected = pecOf(frame_);
        // Recorded before the comparison, so that snapshot() shows a wrong PEC too.
        lastPec_ = ReceivedPec{value, expected};
        if (value != expected) {
            return refuse("received the PEC " + hexByte(value) + " where " + hexByte(expected) +
                          " is right");
        }
        pecReceived_ = true;
        return true;
    }
    // With PEC off only a block write gets here, once its count is used up, as register writes
    // have no limit.
    return refuse("got a byte after the " + std::string(config_.pec ? "PEC" : "data") +
                  " of command " + hexByte(written_[0]));
}

void SmbusDevice::store(uint8_t command, const Bytes& data) {
    if (isBlock(command)) {
        // data still starts with the count: 02 AA BB is stored as AA BB, while 02 AA is dropped.
        // The empty test comes first because data[0] needs a byte.
        if (data.empty() || data.size() != 1 + size_t{data[0]}) {
            context_.note(name() + " dropped a block write to " + hexByte(command) +
                          " that is shorter than its count");
            return;
        }
        blocks_[command] = Bytes(data.begin() + 1, data.end());
        return;
    }
    // Wraps past the last register: two bytes written to 0xFF land in 0xFF and 0x00. A command
    // without data stores nothing.
    for (size_t i = 0; i < data.size(); ++i)
        registers_[(command + i) & 0xFF] = data[i];
}

void SmbusDevice::transactionEnded(bool read) {
    if (read || written_.empty() || refused_) return;
    const uint8_t command = written_[0];
    const Bytes data(written_.begin() + 1, written_.end());
    // Set for a repeated start as well, so a later receive byte starts from this command.
    current_ = command;
    if (!stopping_) {
        continuing_ = true;
        return;
    }
    if (config_.pec && !pecReceived_) {
        context_.note(name() + " took a write to " + hexByte(command) + " without PEC");
    }
    store(command, data);
}

void SmbusDevice::prepareRead() {
    reply_.clear();
    fromRegisters_ = false;
    advancesCurrent_ = false;
    sent_ = 0;
    if (!continuing_) {
        // Receive byte: the current command's register, which then advances.
        fromRegisters_ = advancesCurrent_ = true;
        // base_ keeps the starting point while current_ moves with each data byte. From 0x10 with
        // PEC off, three bytes come from 0x10 to 0x12 and leave current_ at 0x13.
        base_ = current_;
        // With PEC off a register read has no end; with it on, the PEC follows one byte.
        replyLength_ = config_.pec ? std::optional<size_t>(1) : std::nullopt;
        return;
    }
    const uint8_t command = written_[0];
    const Bytes argument(written_.begin() + 1, written_.end());
    if (isBlock(command)) {
        // An argument shorter than its count falls through to the stored block. The block reversed
        // here is not stored: 02 AA BB is answered with 02 BB AA.
        if (!argument.empty() && argument.size() == 1 + size_t{argument[0]}) {
            // Block process call: the block written, its bytes reversed.
            reply_ = argument;
            std::reverse(reply_.begin() + 1, reply_.end());
        } else {
            const Bytes& block = blocks_[command];
            reply_.push_back(static_cast<uint8_t>(block.size()));
            reply_.insert(reply_.end(), block.begin(), block.end());
        }
        replyLength_ = reply_.size();
    } else if (argument.size() == 2) {
        // Process call: a word from the word written (low byte first).
        uint16_t word = static_cast<uint16_t>(argument[0] | argument[1] << 8);
        // Sums wrap at 16 bits. The bytes 34 12 form 0x1234: Add gives 0x2345, sent as 45 23, and
        // Swap gives 0x3412, sent as 12 34.
        word = config_.processCall == ProcessCall::Add
                   ? static_cast<uint16_t>(word + 0x1111)
                   : static_cast<uint16_t>(word >> 8 | word << 8);
        reply_ = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
        replyLength_ = 2;
    } else {
        fromRegisters_ = true;
        base_ = command;
        // A width of 0 describes writes only; a read of such a command still returns one register
        // before the PEC.
        replyLength_ = config_.pec
                           ? std::optional<size_t>(std::max<size_t>(config_.width[command], 1))
                           : std::nullopt;
    }
}

uint8_t SmbusDevice::byteToRead() {
    uint8_t value = 0xFF;
    if (!replyLength_ || sent_ < *replyLength_) {
        if (fromRegisters_) {
            value = registers_[(base_ + sent_) & 0xFF];
            if (advancesCurrent_) ++current_;
        } else {
            value = reply_[sent_];
        }
        frame_.push_back(value);
    } else if (sent_ == *replyLength_ && config_.pec) {
        // Reached once, right after the last data byte. For a two-byte reply, the third call gives
        // the PEC and later calls give 0xFF. The PEC itself does not enter frame_.
        const uint8_t right = pecOf(frame_);
        value = config_.wrongPec ? static_cast<uint8_t>(~right) : right;
        lastPecSent_ = value;
        if (config_.wrongPec) {
            context_.note(name() + " sends the wrong PEC " + hexByte(value) + " (" +
                          hexByte(right) + " is right)");
        }
    }
    ++sent_;
    return value;
}

nlohmann::json SmbusDevice::snapshot() const {
    // Starts as an object so that a device without blocks shows {} and not null.
    nlohmann::json blocks = nlohmann::json::object();
    for (const auto& [command, bytes] : blocks_)
        blocks[toHex(&command, 1)] = toHex(bytes);
    nlohmann::json lastPec = nullptr;
    if (lastPec_) {
        lastPec = {{"received", lastPec_->received},
                   {"expected", lastPec_->expected},
                   {"right", lastPec_->received == lastPec_->expected}};
    }
    return {{"kind", "smbus"},
            {"address", address_},
            {"pec", config_.pec},
            {"wrong_pec", config_.wrongPec},
            {"command", current_},
            {"registers", toHex(registers_.data(), registers_.size())},
            {"blocks", blocks},
            {"last_pec", lastPec},
            {"last_pec_sent", lastPecSent_ ? nlohmann::json(*lastPecSent_) : nlohmann::json()}};
}

}  // namespace vd2xx
