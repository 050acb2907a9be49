// Little-endian integers and counted strings in a byte buffer: the writer
// appends, the reader takes from a bounded span and turns every read past its
// end into a failed reader (no exception, no read beyond the bytes given).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bus_access::wire {

class Writer {
  public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void bytes(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // A text with a one-byte length (cut at 255 bytes).
    void short_text(std::string_view text);
    // A text with a two-byte length (cut at 65535 bytes).
    void text(std::string_view text);
    // Overwrites the four bytes at `offset` (a length written once it is known).
    void patch_u32(size_t offset, uint32_t value);

    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& buffer() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // `count` bytes, or an empty span (and a failed reader) when fewer are left.
    std::span<const uint8_t> bytes(size_t count);
    std::string short_text();
    std::string text();

    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? data_.size() - position_ : 0; }
    bool at_end() const { return ok_ && position_ == data_.size(); }
    void fail() { ok_ = false; }

  private:
    std::span<const uint8_t> data_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace bus_access::wire
