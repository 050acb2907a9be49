// Byte buffers as text: lower-case hex without separators (the call log's
// form), and parsing of hex text that may contain spaces (scenario files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd2xx {

using Bytes = std::vector<uint8_t>;

std::string toHex(const uint8_t* data, size_t count);
inline std::string toHex(const Bytes& bytes) {
    return toHex(bytes.data(), bytes.size());
}

// One byte as the transcript writes it: "0x" and two upper-case digits.
std::string hexByte(uint8_t value);

// Pairs of hex digits, optionally separated by white space; nullopt when the
// text holds anything else or an odd number of digits.
std::optional<Bytes> parseHex(std::string_view text);

}  // namespace vd2xx
