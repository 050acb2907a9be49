#include "grids.h"

#include <cstdio>

namespace tool {
namespace {

// The format must take exactly one unsigned value; anything beyond 15 characters would be cut off.
void append(std::string& text, const char* format, unsigned value) {
    char piece[16];
    std::snprintf(piece, sizeof piece, format, value);
    text += piece;
}

// i2cdump's character column: '.' for 0x00 and 0xff, '?' for other bytes that
// do not print, the character otherwise.
char shown(uint8_t byte) {
    // Must come before the range test below, which would turn 0xff into '?'.
    if (byte == 0x00 || byte == 0xFF) return '.';
    if (byte < 0x20 || byte >= 0x7F) return '?';
    return static_cast<char>(byte);
}

}  // namespace

std::string detect_grid(uint32_t first, uint32_t last, const std::array<bool, 128>& found) {
    std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    // All eight rows appear even for a narrow range; only the cells outside it are blank.
    for (unsigned row = 0; row < 128; row += 16) {
        append(text, "%02x: ", row);
        for (unsigned address = row; address < row + 16; ++address) {
            if (address < first || address > last) {
                text += "   ";
            } else if (found[address]) {
                append(text, "%02x ", address);
            } else {
                text += "-- ";
            }
        }
        text += "\n";
    }
    return text;
}

std::string dump_bytes_grid(const std::array<std::optional<uint8_t>, 256>& values, uint32_t first,
                            uint32_t last) {
    std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    for (unsigned row = first & ~0xFu; row <= last; row += 16) {
        append(text, "%02x: ", row);
        for (unsigned reg = row; reg < row + 16; ++reg) {
            if (reg < first || reg > last) {
                text += "   ";
            } else if (values[reg]) {
                append(text, "%02x ", *values[reg]);
            } else {
                text += "XX ";
            }
        }
        text += "   ";
        for (unsigned reg = row; reg < row + 16; ++reg)
            text += reg < first || reg > last ? ' ' : values[reg] ? shown(*values[reg]) : 'X';
        text += "\n";
    }
    return text;
}

std::string dump_words_grid(const std::array<std::optional<uint16_t>, 256>& values, uint32_t first,
                            uint32_t last) {
    std::string text = "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n";
    for (unsigned row = first & ~0x7u; row <= last; row += 8) {
        append(text, "%02x: ", row);
        for (unsigned reg = row; reg < row + 8; ++reg) {
            if (reg < first || reg > last) {
                text += "     ";
            } else if (values[reg]) {
                append(text, "%04x ", *values[reg]);
            } else {
                text += "XXXX ";
            }
        }
        text += "\n";
    }
    return text;
}

std::string byte_list(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        // The space goes before every byte but the first, so no blank trails and an empty span
        // gives an empty string.
        if (!text.empty()) text += ' ';
        append(text, "0x%02x", byte);
    }
    return text;
}

}  // namespace tool
