// The devices of the `transfer` target's bus, byte by byte as the adapter's
// register device and EEPROM handle them (vadapter/src/register_device.cpp,
// vadapter/src/eeprom.cpp).
#include "transfer_model.h"

#include <cstddef>

namespace transfer_fuzz {
namespace {

// One past the last device index, so it must be ruled out before it indexes a BusState or an
// AllowedWrites.
constexpr uint32_t kNoDevice = kDevices;

uint32_t deviceAt(uint32_t address) {
    for (uint32_t d = 0; d < kDevices; ++d)
        if (kAddresses[d] == address) return d;
    return kNoDevice;
}

bool isRead(const I2C_Message& m) {
    return (m.flags & I2C_MSG_READ) != 0;
}

// The messages [0, count); `closes`: a stop follows the last of them.
Prediction simulate(const BusState& before, const std::vector<I2C_Message>& messages,
                    uint32_t count, bool closes) {
    Prediction p;
    p.after = before;
    // Sized for all the messages, though only the first `count` are run; entries for writes and
    // for messages past `count` stay empty.
    p.reads.resize(messages.size());
    bool failed = false;
    // Only the first failure sets the status and the completed count. The loop still runs the
    // later messages, so they go on moving pointers and changing memory.
    auto fail = [&](FT_STATUS status, uint32_t at) {
        if (failed) return;
        failed = true;
        p.status = status;
        p.completed = at;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const I2C_Message& m = messages[i];
        const uint32_t d = deviceAt(m.address);
        if (d == kNoDevice) {
            fail(FT_DEVICE_NOT_FOUND, i);
            if (isRead(m)) p.reads[i].assign(m.length, 0xFF);  // nobody drives SDA
            continue;
        }
        DeviceState& dev = p.after[d];
        const auto size = static_cast<uint32_t>(dev.memory.size());
        if (isRead(m)) {
            for (uint32_t j = 0; j < m.length; ++j) {
                // The pointer carries over from earlier messages and transactions, which is how a
                // pointer write followed by a read picks its address.
                p.reads[i].push_back(dev.memory[dev.pointer]);
                dev.pointer = (dev.pointer + 1) % size;
            }
        } else if (d == kEeprom) {
            uint32_t addressSeen = 0;
            uint32_t newPointer = 0;
            Bytes data;
            for (uint32_t j = 0; j < m.length; ++j) {
                if (addressSeen < 2) {
                    // High byte first: 0x12 then 0x34 gives 0x1234, which modulo 4096 is 0x234.
                    // The pointer moves only once both bytes are in, so a one-byte write leaves it
                    // alone.
                    newPointer = newPointer << 8 | m.data[j];
                    if (++addressSeen == 2) dev.pointer = newPointer % size;
                } else {
                    data.push_back(m.data[j]);
                }
            }
            // Written at the stop only; a repeated start drops the data.
            if (closes && i + 1 == count && !data.empty()) {
                // Data wraps inside its 32-byte page: three bytes from 0x3E land at 0x3E, 0x3F and
                // 0x20, and the pointer ends at 0x21.
                const uint32_t base = dev.pointer - dev.pointer % kEepromPage;
                uint32_t offset = dev.pointer % kEepromPage;
                for (uint8_t v : data) {
                    dev.memory[base + offset] = v;
                    offset = (offset + 1) % kEepromPage;
                }
                dev.pointer = base + offset;
            }
        } else {
            for (uint32_t j = 0; j < m.length; ++j) {
                // Bytes 0 (the pointer) and 1 (one data byte) are accepted; from the third on,
                // nothing is stored and the pointer stays put.
                if (d == kRegisterB && j + 1 >= kRegisterBNackByte) {
                    fail(FT_FAILED_TO_WRITE_DEVICE, i);
                    continue;
                }
                if (j == 0) {
                    dev.pointer = m.data[0] % size;
                } else {
                    dev.memory[dev.pointer] = m.data[j];
                    dev.pointer = (dev.pointer + 1) % size;
                }
            }
        }
        // Stops advancing at the first failure, so `completed` stays the index of the failing
        // message.
        if (!failed) p.completed = i + 1;
    }
    return p;
}

}  // namespace

Prediction predict(const BusState& before, const std::vector<I2C_Message>& messages) {
    return simulate(before, messages, static_cast<uint32_t>(messages.size()), true);
}

BusState afterPrefix(const BusState& before, const std::vector<I2C_Message>& messages,
                     uint32_t count) {
    // `count` must not exceed the number of messages; runTransfer checks this before it calls.
    return simulate(before, messages, count, count == messages.size()).after;
}

AllowedWrites allowedWrites(const std::vector<I2C_Message>& messages) {
    // Wider than what simulate stores: it also takes in bytes that register B refuses and EEPROM
    // data dropped at a repeated start.
    AllowedWrites allowed(kDevices);
    for (const I2C_Message& m : messages) {
        const uint32_t d = deviceAt(m.address);
        if (d == kNoDevice || isRead(m)) continue;
        if (d == kEeprom) {
            // Two bytes or fewer only address the EEPROM and store nothing.
            if (m.length < 3) continue;
            const uint32_t at = (uint32_t{m.data[0]} << 8 | m.data[1]) % kEepromSize;
            const uint32_t base = at - at % kEepromPage;
            // The same page wrap as in simulate. Past 32 data bytes addresses repeat, so each
            // keeps a set of values.
            for (uint32_t j = 2; j < m.length; ++j)
                allowed[d][base + (at + j - 2) % kEepromPage].insert(m.data[j]);
        } else {
            const uint32_t size = d == kRegisterA ? kRegisterASize : kRegisterBSize;
            if (m.length < 2) continue;
            const uint32_t at = m.data[0] % size;
            for (uint32_t j = 1; j < m.length; ++j)
                allowed[d][(at + j - 1) % size].insert(m.data[j]);
        }
    }
    return allowed;
}

void addAllowed(AllowedWrites& into, const AllowedWrites& more) {
    // A union per address; `more` needs at least as many device entries as `into`.
    for (size_t d = 0; d < into.size(); ++d)
        for (const auto& [address, values] : more[d])
            into[d][address].insert(values.begin(), values.end());
}

}  // namespace transfer_fuzz
