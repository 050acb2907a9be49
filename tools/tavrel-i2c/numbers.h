// Numbers on the command line: decimal or hexadecimal behind 0x, the whole
// argument. A leading zero before further digits is refused rather than read
// as octal, so that 010 never silently means 8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

// The value of `text` if it is a whole number not above `max`.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t max);

// "0x%02x".
std::string hex_byte(uint32_t value);

}  // namespace tool
