/*
 * Converts between bytes and hexadecimal text, for log entries, snapshots and names.
 */
#include "hex.h"

#include <cctype>
#include <cstdio>

namespace vd2xx {

std::string toHex(const uint8_t* data, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> parseHex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs: "a5" stores 10, then gives 10 * 16 + 5
    // = 165.
    int high = -1;
    for (char c : text) {
        // isspace is undefined for negative values other than EOF, hence the cast.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) return std::nullopt;  // a digit pair split by a space
            continue;
        }
        const int value = digitValue(c);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    // A leftover digit means an odd count: "123" is refused whole, while empty text gives an empty
    // result, not nullopt.
    if (high >= 0) return std::nullopt;
    return out;
}

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace vd2xx
