/*
 * Turns the tool's probes, scans, reads and writes into calls on library_, and hands the status
 * back unchanged. Reads and writes are built as I2C_Message records that borrow their buffers, so
 * the bytes must stay alive until Transfer returns, and data read lands straight in the caller's
 * span.
 */
#include "bus.h"

namespace tool {
namespace {

// Holds a pointer into `data`, not a copy. Empty data gives length 0 and a null pointer.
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
            break;
    }
    return I2C_PROBE_AUTO;
}

}  // namespace

FT_STATUS Bus::probe(uint32_t address, ProbeMode mode) {
    return library_.Probe(handle_, address, probeMode(mode));
}

FT_STATUS Bus::scan(uint32_t first, uint32_t last, ProbeMode mode,
                    std::array<uint8_t, 128>& present) {
    return library_.Scan(handle_, first, last, probeMode(mode), present.data());
}

FT_STATUS Bus::read(uint32_t address, std::span<uint8_t> data) {
    I2C_Message m = message(address, I2C_MSG_READ, data);
    return library_.Transfer(handle_, &m, 1, nullptr);
}

FT_STATUS Bus::write(uint32_t address, std::span<const uint8_t> data) {
    std::vector<uint8_t> copy(data.begin(), data.end());  // the message's data is not const
    I2C_Message m = message(address, 0, copy);
    return library_.Transfer(handle_, &m, 1, nullptr);
}

FT_STATUS Bus::write_read(uint32_t address, std::span<const uint8_t> out, std::span<uint8_t> in) {
    std::vector<uint8_t> copy(out.begin(), out.end());
    // One Transfer call carries both messages, the write at index 0 and the read at index 1.
    I2C_Message m[2] = {message(address, 0, copy), message(address, I2C_MSG_READ, in)};
    return library_.Transfer(handle_, m, 2, nullptr);
}

FT_STATUS Bus::transfer(std::vector<MessageSpec>& messages, uint32_t& completed) {
    std::vector<I2C_Message> list;
    list.reserve(messages.size());
    for (MessageSpec& spec : messages)
        list.push_back(message(spec.address, spec.read ? I2C_MSG_READ : 0u, spec.data));
    // Zeroed first, so a call that fails without storing a count leaves 0.
    completed = 0;
    return library_.Transfer(handle_, list.data(), static_cast<uint32_t>(list.size()), &completed);
}

}  // namespace tool
