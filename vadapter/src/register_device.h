// A register device: a small memory with an address pointer. The first byte
// of a write sets the pointer, further bytes are stored from it on; a read
// returns bytes from the pointer on. The pointer advances with every byte and
// wraps at the end of the memory. Always powered. It may be set to refuse
// (not acknowledge) the k-th byte of every write and the bytes after it,
// storing none of them.
#pragma once

#include <vector>

#include "i2c_target.h"
#include "scenario.h"

namespace vd2xx {

class RegisterDevice : public I2cTarget {
  public:
    explicit RegisterDevice(const BusDeviceConfig& config);
    nlohmann::json snapshot() const override;
    nlohmann::json carried() const override;
    bool carryOver(const nlohmann::json& saved) override;

  protected:
    uint8_t address() const override { return address_; }
    void transactionStarted(bool read) override;
    bool byteWritten(uint8_t value) override;
    uint8_t byteToRead() override;

  private:
    uint8_t address_;
    std::vector<uint8_t> memory_;
    size_t pointer_ = 0;
    bool expectPointer_ = false;
    uint32_t nackByte_;
    uint32_t written_ = 0;  // bytes of the current write so far
};

}  // namespace vd2xx
