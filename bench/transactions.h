// The transaction kinds that the benchmarks measure, each one call of the
// library's public interface on an initialised channel, with what it puts on
// the bus and through USB at the least (its physical floor).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavrel_i2c.h"

namespace bench {

// The device the transfers address: the register device of the adapter's
// scenario (the instant driver acknowledges any address).
constexpr uint32_t kDeviceAddress = 0x50;

struct Transaction {
    std::string name;  // "FastWrite/3", "InitChannel", ...
    // The library waits (Sleep) inside the call: the loop is timed on the
    // wall clock, or the waits would multiply the run's length.
    bool waits;
    // Bit times on the bus: nine per byte (eight bits and the acknowledge),
    // the address byte included; 0 without a bus transfer. The start and
    // stop conditions count as nothing.
    uint32_t busBits;
    // USB transfers that the transaction needs at the least: 2 (out and
    // back) when it reads anything, 1 when it only sends.
    uint32_t usbTransfers;
    // Runs it once: "" when it did what it should, else what went wrong.
    std::function<std::string(FT_HANDLE)> run;
    // The USB part of the floor comes from the transfers the transaction
    // made instead of `usbTransfers`: the frames that its writes and reads
    // need at the link's bandwidth, at least one each (the bus services).
    bool framesFromTransfers = false;
};

// Fast write and read of 1, 3, 32, 256 and 4096 bytes, byte-by-byte write and
// read of 3 bytes, the channel initialisation with `conf`, GPIO write and read.
std::vector<Transaction> transactions(const ChannelConf& conf);

// Checked transactions (I2C_Transfer): writes and reads of 1, 3, 32, 256 and
// 4096 bytes, and register reads (the register number written, a repeated
// start, a read of 1, 2 or 32 bytes). The bytes read must be the device's
// memory, all ones (the register device of the adapter's scenario; the
// instant driver answers zeros, so there any bytes count).
std::vector<Transaction> checkedTransactions(bool checkData);

// The physical floor of a transaction in nanoseconds at the given bit time
// and USB frame: its bus bits times the bit time plus its USB transfers.
double physicalFloorNs(const Transaction& transaction, double bitTimeNs, double usbFrameNs);

}  // namespace bench
