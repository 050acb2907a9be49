// The `batch` target's model of its bus: two register devices and an SMBus
// device (vadapter/README.md), simulated byte by byte as the adapter's
// devices handle them, and the master's side of a transaction as a correct
// library carries it: which messages go out, which acknowledges fail, what
// each read returns, where a block read's count ends a transaction. From the
// devices' state before a call it says what the call returns and leaves.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tavrel_i2c.h"

namespace batch_fuzz {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRegisterA = 0x48;  // 256 bytes
constexpr uint32_t kRegisterB = 0x49;  // 64 bytes, refuses the third byte of every write
constexpr uint32_t kSmbus = 0x58;
constexpr uint32_t kAbsent = 0x33;
constexpr uint32_t kRegisterASize = 256;
constexpr uint32_t kRegisterBSize = 64;
constexpr uint32_t kRegisterBNackByte = 3;

struct RegisterState {
    Bytes memory;
    uint32_t pointer = 0;
    bool operator==(const RegisterState&) const = default;
};

struct SmbusState {
    std::array<uint8_t, 256> registers{};
    std::map<uint8_t, Bytes> blocks;
    uint8_t current = 0;
    bool operator==(const SmbusState&) const = default;
};

// The SMBus device's configuration, which the scenario sets.
struct SmbusConfig {
    bool pec = false;
    bool wrongPec = false;
    std::set<uint8_t> words;
    std::set<uint8_t> sendByte;
};

struct BusState {
    RegisterState a, b;
    SmbusState smbus;
    bool operator==(const BusState&) const = default;
};

// One message on the bus, as the model carries it.
struct Message {
    uint32_t address = 0;
    bool read = false;
    bool blockRead = false;  // I2C_MSG_RECV_LEN: the first byte is the count
    uint32_t extra = 1;      // a block read's bytes beside the block: 1, or 2 with a PEC byte
    uint32_t length = 0;     // a plain read's bytes
    Bytes data;              // a write's bytes
};

struct Outcome {
    FT_STATUS status = FT_OK;
    uint32_t completed = 0;
    std::vector<Bytes> reads;  // per message, the bytes read (a block read: count first)
    BusState after;
};

// A transaction on an idle bus, valid messages only.
Outcome predict(const BusState& before, const SmbusConfig& config,
                const std::vector<Message>& messages);

// What a set of transactions may store, at most: per register device the
// values asked for at each address, per SMBus register the same, and the
// SMBus blocks a write could leave.
struct Allowed {
    std::map<uint32_t, std::set<uint8_t>> a, b, smbus;
    std::map<uint8_t, std::set<Bytes>> blocks;
    void add(const Allowed& more);
};
Allowed allowedWrites(const BusState& before, const std::vector<Message>& messages);

// An SMBus request as I2C_SMBusTransfer takes it.
struct SmbusRequest {
    uint32_t address = 0;
    uint32_t flags = 0;
    uint8_t readWrite = 0;
    uint8_t command = 0;
    uint32_t protocol = 0;
    I2C_SMBusData data{};
};

struct SmbusOutcome {
    FT_STATUS status = FT_OK;
    bool sent = false;              // it passes the call's checks and goes to the bus
    std::vector<Message> messages;  // its messages on the bus
    I2C_SMBusData data{};           // the data the call hands back on FT_OK
    BusState after;
};

SmbusOutcome predictSmbus(const BusState& before, const SmbusConfig& config,
                          const SmbusRequest& request);

// Whether the call's data after an FT_OK read is right: the bytes that the
// protocol hands back.
bool smbusDataRight(const SmbusRequest& request, const I2C_SMBusData& expected,
                    const I2C_SMBusData& got);

uint8_t pecOf(const Bytes& frame);

}  // namespace batch_fuzz
