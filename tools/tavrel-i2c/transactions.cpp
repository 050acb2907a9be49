/*
 * Turns the tool's reads, writes, SMBus calls and message lists into the library's structures and
 * hands them to the bus it was given. Plain reads and writes become one or two messages built by
 * one helper; a list of specs becomes an array of such messages. The messages borrow their
 * buffers, so the memory behind them has to stay in place until the bus call returns. The bus's
 * status goes back to the caller unchanged.
 */
#include "transactions.h"

namespace tool {
namespace {

// Stores a pointer to the span's bytes, not a copy, so a read lands directly in the caller's
// memory. An empty span gives length 0 and a null pointer.
I2C_Message message(uint32_t address, uint32_t flags, std::span<uint8_t> data) {
    I2C_Message m = {};
    m.address = address;
    m.flags = flags;
    m.length = static_cast<uint32_t>(data.size());
    m.data = data.empty() ? nullptr : data.data();
    return m;
}

uint32_t probeMode(ProbeMode mode) {
    switch (mode) {
        case ProbeMode::Quick:
            return I2C_PROBE_QUICK;
        case ProbeMode::Read:
            return I2C_PROBE_READ;
        case ProbeMode::Auto:
            // Auto shares the return after the switch with any value that has no case of its own.
            break;
    }
    return I2C_PROBE_AUTO;
}

}  // namespace

FT_STATUS Transactions::probe(uint32_t address, ProbeMode mode) {
    return bus_.probe(address, probeMode(mode));
}

FT_STATUS Transactions::scan(uint32_t first, uint32_t last, ProbeMode mode,
                             std::array<uint8_t, 128>& present) {
    return bus_.scan(first, last, probeMode(mode), present.data());
}

FT_STATUS Transactions::read(uint32_t address, std::span<uint8_t> data) {
    I2C_Message m = message(address, I2C_MSG_READ, data);
    return bus_.transfer(&m, 1, nullptr);
}

FT_STATUS Transactions::write(uint32_t address, std::span<const uint8_t> data) {
    std::vector<uint8_t> copy(data.begin(), data.end());  // the message's data is not const
    I2C_Message m = message(address, 0, copy);
    return bus_.transfer(&m, 1, nullptr);
}

FT_STATUS Transactions::write_read(uint32_t address, std::span<const uint8_t> out,
                                   std::span<uint8_t> in) {
    std::vector<uint8_t> copy(out.begin(), out.end());
    // Only the outgoing bytes need a copy; the read message points straight at `in`.
    I2C_Message m[2] = {message(address, 0, copy), message(address, I2C_MSG_READ, in)};
    return bus_.transfer(m, 2, nullptr);
}

FT_STATUS Transactions::smbus(uint32_t address, bool pec, uint8_t readWrite, uint8_t command,
                              uint32_t protocol, I2C_SMBusData& data) {
    return bus_.smbus(address, pec ? I2C_SMBUS_PEC : 0u, readWrite, command, protocol, &data);
}

FT_STATUS Transactions::smbus_batch(std::vector<I2C_SMBusRequest>& requests) {
    return bus_.smbus_batch(requests.data(), static_cast<uint32_t>(requests.size()));
}

FT_STATUS Transactions::transfer(std::vector<MessageSpec>& messages, uint32_t& completed) {
    std::vector<I2C_Message> list;
    list.reserve(messages.size());
    for (MessageSpec& spec : messages) {
        if (spec.blockRead) {
            // The kernel's convention: room for the count and the largest
            // block, data[0] the bytes the read takes beside the block.
            spec.data.assign(1 + I2C_SMBUS_BLOCK_MAX, 0);
            spec.data[0] = 1;
            list.push_back(message(spec.address, I2C_MSG_READ | I2C_MSG_RECV_LEN, spec.data));
            continue;
        }
        // The message points into spec.data, which must not be resized again before the transfer
        // returns.
        list.push_back(message(spec.address, spec.read ? I2C_MSG_READ : 0u, spec.data));
    }
    completed = 0;
    const FT_STATUS status =
        bus_.transfer(list.data(), static_cast<uint32_t>(list.size()), &completed);
    // A block read's length is what the device sent, its count first.
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].blockRead) messages[i].data.resize(i < completed ? list[i].length : 0);
    return status;
}

}  // namespace tool
