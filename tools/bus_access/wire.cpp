/*
 * Writes and reads little-endian integers and length-prefixed strings. Writer appends to its
 * buffer, and Reader passes its reads through bytes(), where the bounds check and the failure flag
 * live. A caller can therefore decode several fields and check ok() once at the end.
 */
#include "wire.h"

#include <algorithm>

namespace bus_access::wire {

void Writer::u16(uint16_t value) {
    u8(static_cast<uint8_t>(value));
    u8(static_cast<uint8_t>(value >> 8));
}

void Writer::u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        u8(static_cast<uint8_t>(value >> shift));
}

void Writer::short_text(std::string_view text) {
    // The prefix and the copy use the same cut length, so a 300-byte text is written as 255 and
    // its first 255 bytes.
    const size_t length = std::min<size_t>(text.size(), 255);
    u8(static_cast<uint8_t>(length));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void Writer::text(std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 65535);
    u16(static_cast<uint16_t>(length));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// The four bytes must already be in the buffer: the indexing is unchecked and does not grow it.
void Writer::patch_u32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes_[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

std::span<const uint8_t> Reader::bytes(size_t count) {
    // Comparing with what is left avoids the overflow that position_ + count could have. A failure
    // is lasting: later reads return nothing, even small ones.
    if (!ok_ || data_.size() - position_ < count) {
        ok_ = false;
        return {};
    }
    const auto taken = data_.subspan(position_, count);
    position_ += count;
    return taken;
}

uint8_t Reader::u8() {
    const auto b = bytes(1);
    return b.empty() ? 0 : b[0];
}

uint16_t Reader::u16() {
    const auto b = bytes(2);
    return b.empty() ? 0 : static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Reader::u32() {
    const auto b = bytes(4);
    if (b.empty()) return 0;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string Reader::short_text() {
    // If the length byte is missing, u8() gives 0 and the failed reader yields an empty string.
    const auto b = bytes(u8());
    return {b.begin(), b.end()};
}

std::string Reader::text() {
    const auto b = bytes(u16());
    return {b.begin(), b.end()};
}

}  // namespace bus_access::wire
