// A serial EEPROM. A write carries the memory address (one byte, or two,
// high byte first) and then up to a page of data; bytes beyond the page's
// end wrap to the page's start. The data is written at the stop (a write
// ended by a repeated start writes nothing), and for its write cycle the
// chip then acknowledges nothing, not even its address, so that a master
// can poll for the end of the cycle. A read returns bytes from the address
// pointer on, wrapping at the end of the memory; a read without an address
// write before it continues from the pointer. A memory larger than its
// address bytes reach (512 to 2048 bytes with one, above 64 KiB with two)
// takes the high address bits from the low one to three bits of the device
// address (block select): it answers at two, four or eight addresses. The
// contents persist in the state file (VD2XX_STATE) under the channel's
// serial and the bus position.
#pragma once

#include <string>

#include "i2c_target.h"
#include "nv_store.h"
#include "scenario.h"

namespace vd2xx {

class Eeprom : public I2cTarget {
  public:
    Eeprom(const BusDeviceConfig& config, BusContext context, NvStore& store, std::string key);

    void onStop() override;
    nlohmann::json snapshot() const override;
    nlohmann::json carried() const override;
    bool carryOver(const nlohmann::json& saved) override;

  protected:
    bool present() const override { return !busy(); }
    uint8_t address() const override { return address_; }
    bool answers(uint8_t address) const override { return (address & ~blockMask_) == address_; }
    void transactionStarted(bool read) override;
    void transactionEnded(bool read) override;
    bool byteWritten(uint8_t value) override;
    uint8_t byteToRead() override;

  private:
    bool busy() const { return context_.now() < busyUntil_; }
    void writeCycle();
    std::string name() const;

    uint8_t address_;
    uint32_t page_;
    unsigned addressBytes_;
    uint8_t blockMask_;  // the device address bits that select a block
    Time cycleTime_;
    BusContext context_;
    NvStore& store_;
    std::string key_;

    Bytes memory_;
    uint32_t pointer_ = 0;
    unsigned addressSeen_ = 0;  // memory address bytes of the current write
    uint32_t newPointer_ = 0;
    Bytes data_;  // the current write's data, written at its stop
    bool stopping_ = false;
    Time busyUntil_ = 0;
};

}  // namespace vd2xx
