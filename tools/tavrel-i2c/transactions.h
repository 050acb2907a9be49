// Transactions on an open channel, each one I2C_Transfer call: a start, the
// messages joined by repeated starts, a stop; carried on the channel's bus
// (in this process or through the daemon).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bus.h"
#include "request.h"

namespace tool {

class Transactions {
  public:
    explicit Transactions(bus_access::Bus& bus) : bus_(bus) {}

    // Whether anything acknowledges `address`: FT_OK when it does,
    // FT_DEVICE_NOT_FOUND when nothing does, another status when the bus failed
    // (the library's I2C_Probe, whose rule Auto is: i2cdetect's).
    FT_STATUS probe(uint32_t address, ProbeMode mode);
    // The addresses first to last as one batch (I2C_Scan): `present` holds 1
    // at each address that answered.
    FT_STATUS scan(uint32_t first, uint32_t last, ProbeMode mode,
                   std::array<uint8_t, 128>& present);

    FT_STATUS read(uint32_t address, std::span<uint8_t> data);
    FT_STATUS write(uint32_t address, std::span<const uint8_t> data);
    // A write, a repeated start and a read: a register read.
    FT_STATUS write_read(uint32_t address, std::span<const uint8_t> out, std::span<uint8_t> in);

    // One SMBus transaction (I2C_SMBusTransfer), PEC when `pec`.
    FT_STATUS smbus(uint32_t address, bool pec, uint8_t readWrite, uint8_t command,
                    uint32_t protocol, I2C_SMBusData& data);
    // SMBus transactions as one batch (I2C_SMBusBatch), each with its status.
    FT_STATUS smbus_batch(std::vector<I2C_SMBusRequest>& requests);

    // Any sequence of messages; `completed` counts those done before a failure.
    // A block read (blockRead) gets the count and the block in its data.
    FT_STATUS transfer(std::vector<MessageSpec>& messages, uint32_t& completed);

  private:
    bus_access::Bus& bus_;
};

}  // namespace tool
