// The addresses a command may use: 0x08 to 0x77, and with -a also the
// reserved 0x00 to 0x07 and 0x78 to 0x7F, as i2c-tools has it.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

constexpr uint32_t kFirstOrdinaryAddress = 0x08;
constexpr uint32_t kLastOrdinaryAddress = 0x77;
constexpr uint32_t kLastAddress = 0x7F;

// Parses a 7-bit address; an error text names `what` when it is not one the
// command may use.
std::string parse_address(const std::string& text, bool allowReserved, const char* what,
                          uint32_t& address);

}  // namespace tool
