/*
 * Reads unsigned numbers strictly and writes them in hex. parse_number() picks the base from the
 * prefix and digits() does the conversion, returning no value for empty text, a stray character or
 * a number above the caller's limit.
 */
#include "numbers.h"

#include <cstdio>

namespace tool {
namespace {

std::optional<uint32_t> digits(std::string_view text, unsigned base, uint32_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > max) return std::nullopt;  // also keeps value from overflowing
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<uint32_t> parse_number(std::string_view text, uint32_t max) {
    // "0x1f" gives 31. A bare "0x" is too short for this branch and is refused by the next test,
    // while a lone "0" passes both and is read as decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return digits(text.substr(2), 16, max);
    if (text.size() > 1 && text[0] == '0') return std::nullopt;  // octal-looking
    return digits(text, 10, max);
}

// Two digits are a minimum: 5 gives "0x05", 0x123 gives "0x123".
std::string hex_byte(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace tool
