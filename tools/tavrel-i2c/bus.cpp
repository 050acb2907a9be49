/*
 * Carries out each bus operation as a single Transfer call, built from message records that point
 * into the caller's buffers or a local copy, and returns the library's status unchanged. A probe
 * goes through the same read and write as real data.
 */
#include "bus.h"

namespace tool {
namespace {

I2C_Message message(uint32_t address, uint32_t flags, std::span<uint8_t> data) {
    I2C_Message m = {};
    m.address = address;
    m.flags = flags;
    m.length = static_cast<uint32_t>(data.size());
    // An empty span becomes a null pointer with length 0, as in the quick write from probe.
    m.data = data.empty() ? nullptr : data.data();
    return m;
}

}  // namespace

FT_STATUS Bus::probe(uint32_t address, ProbeMode mode) {
    // In Auto mode 0x50 gets a one-byte read and 0x48 an empty write.
    const bool readsThere =
        (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
    const bool read = mode == ProbeMode::Read || (mode == ProbeMode::Auto && readsThere);
    uint8_t byte = 0;
    if (read) return this->read(address, std::span<uint8_t>(&byte, 1));
    return write(address, {});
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
    I2C_Message m[2] = {message(address, 0, copy), message(address, I2C_MSG_READ, in)};
    return library_.Transfer(handle_, m, 2, nullptr);
}

FT_STATUS Bus::transfer(std::vector<MessageSpec>& messages, uint32_t& completed) {
    std::vector<I2C_Message> list;
    list.reserve(messages.size());
    // By reference, because each record points into spec.data: bytes read must land in the
    // caller's list, not in a copy.
    for (MessageSpec& spec : messages)
        list.push_back(message(spec.address, spec.read ? I2C_MSG_READ : 0u, spec.data));
    completed = 0;
    return library_.Transfer(handle_, list.data(), static_cast<uint32_t>(list.size()), &completed);
}

}  // namespace tool
