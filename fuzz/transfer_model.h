// The `transfer` target's model of the bus devices of its scenario: two
// register devices and a serial EEPROM, as the virtual adapter describes them
// (vadapter/README.md). Given the devices' state before a transaction, it
// says what a correct transaction does: the status and the messages
// completed, the bytes each read must return, the memory afterwards, and
// which bytes at which addresses the transaction was asked to write.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tavrel_i2c.h"

namespace transfer_fuzz {

using Bytes = std::vector<uint8_t>;

// The scenario's bus, in the order of the adapter's snapshot.
enum Device : uint32_t { kRegisterA, kRegisterB, kEeprom, kDevices };

constexpr uint32_t kAddresses[kDevices] = {0x48, 0x49, 0x50};
constexpr uint32_t kAbsentAddress = 0x33;
constexpr uint32_t kRegisterASize = 256;
constexpr uint32_t kRegisterBSize = 64;
constexpr uint32_t kRegisterBNackByte = 3;  // refuses the third byte of every write
constexpr uint32_t kEepromSize = 4096;
constexpr uint32_t kEepromPage = 32;

struct DeviceState {
    Bytes memory;
    uint32_t pointer = 0;
    bool operator==(const DeviceState&) const = default;
};

using BusState = std::vector<DeviceState>;  // kDevices entries

// Per device, per address: the values some message of a transaction was asked
// to store there.
using AllowedWrites = std::vector<std::map<uint32_t, std::set<uint8_t>>>;

struct Prediction {
    FT_STATUS status = FT_OK;
    uint32_t completed = 0;
    std::vector<Bytes> reads;  // per message: the bytes a read returns (empty for writes)
    BusState after;            // the devices after the whole transaction
};

// A transaction on an idle bus, every message clocked out whatever the
// acknowledges (the chip cannot stop a stream it has been given).
Prediction predict(const BusState& before, const std::vector<I2C_Message>& messages);

// The devices after the first `count` messages alone, followed by a repeated
// start (an EEPROM write among them is dropped unless it is the last message
// of the transaction and the transaction has no more).
BusState afterPrefix(const BusState& before, const std::vector<I2C_Message>& messages,
                     uint32_t count);

// Every byte of every write message, at the address where its device would
// store it.
AllowedWrites allowedWrites(const std::vector<I2C_Message>& messages);

void addAllowed(AllowedWrites& into, const AllowedWrites& more);

}  // namespace transfer_fuzz
