/*
 * Turns an operand's text into a 7-bit address or an error text naming that operand; an empty
 * string means success, and only then is the output written.
 */
#include "address_range.h"

#include "numbers.h"

namespace tool {

std::string parse_address(const std::string& text, bool allowReserved, const char* what,
                          uint32_t& address) {
    const auto value = parse_number(text, kLastAddress);
    if (!value)
        return std::string(what) + " '" + text +
               "' is not a 7-bit address (0x00 to 0x7f, in hexadecimal behind 0x or in decimal)";
    // 0x78 parses, but needs allowReserved.
    if (!allowReserved && (*value < kFirstOrdinaryAddress || *value > kLastOrdinaryAddress))
        return std::string(what) + " " + hex_byte(*value) +
               " is reserved: use 0x08 to 0x77, or -a to allow 0x00 to 0x07 and 0x78 to 0x7f";
    address = *value;
    return "";
}

}  // namespace tool
