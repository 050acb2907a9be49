// An SMBus device: 256 byte registers addressed by the command byte, block
// commands with a count byte, a process call and a block process call, and
// the packet error code (PEC) when it is switched on.
//
// Writes: the first byte is the command; it becomes the current command. A
// write to a register command stores its data from that register on; a
// write to a block command is a count and that many bytes. The data is
// stored at the stop. With PEC on, the byte after a command's data (its
// width, or the block's count) is the PEC: a wrong one is not
// acknowledged and nothing of the write is stored; a write that ends
// without it is stored as a plain write. A write ended by a repeated start
// stores nothing: it names the command of the read that follows, and its
// data (a word, or a block) is the argument of a process call.
//
// Reads: after a command, a register command's registers from it on, or a
// block command's count and bytes; after a word argument, the process
// call's result; after a block argument, that block reversed. A read
// without a command (receive byte) returns the current command's register
// and advances it. With PEC on, a master that reads on after the data gets
// the PEC of the whole transaction (wrong on request), then 0xFF.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "i2c_target.h"
#include "scenario.h"

namespace vd2xx {

class SmbusDevice : public I2cTarget {
  public:
    SmbusDevice(const BusDeviceConfig& config, BusContext context);

    void onStop() override;
    nlohmann::json snapshot() const override;

  protected:
    uint8_t address() const override { return address_; }
    void transactionStarted(bool read) override;
    void transactionEnded(bool read) override;
    bool byteWritten(uint8_t value) override;
    uint8_t byteToRead() override;

  private:
    struct ReceivedPec {
        uint8_t received;
        uint8_t expected;
    };

    bool isBlock(uint8_t command) const { return blocks_.contains(command); }
    // The data bytes of the current write after its command, when known.
    std::optional<size_t> dataLength() const;
    bool refuse(const std::string& why);
    void store(uint8_t command, const Bytes& data);
    void prepareRead();
    std::string name() const;

    uint8_t address_;
    SmbusConfig config_;
    BusContext context_;
    std::array<uint8_t, 256> registers_{};
    std::map<uint8_t, Bytes> blocks_;
    uint8_t current_ = 0;  // the current command

    Bytes frame_;  // every byte of the transaction so far, for its PEC
    bool stopping_ = false;
    bool continuing_ = false;  // a write part of ours ended by a repeated start
    // The current write: command and data, and its PEC once received.
    Bytes written_;
    bool refused_ = false;
    bool pecReceived_ = false;
    // The current read: its data (or registers from `base_` on), how many
    // bytes of it there are (none: as many as the master reads), bytes sent.
    Bytes reply_;
    bool fromRegisters_ = false;
    bool advancesCurrent_ = false;
    uint8_t base_ = 0;
    std::optional<size_t> replyLength_;
    size_t sent_ = 0;

    std::optional<ReceivedPec> lastPec_;
    std::optional<uint8_t> lastPecSent_;
};

}  // namespace vd2xx
