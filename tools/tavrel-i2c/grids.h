// The text outputs of i2c-tools: i2cdetect's grid, i2cdump's byte and word
// grids, i2ctransfer's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tool {

// Rows 00: to 70:, "--" where nothing answered, the address where something
// did, blanks outside FIRST to LAST.
std::string detect_grid(uint32_t first, uint32_t last, const std::array<bool, 128>& found);

// Rows of 16 bytes with their characters, those that hold registers first to
// last (blanks outside them); XX where a read failed.
std::string dump_bytes_grid(const std::array<std::optional<uint8_t>, 256>& values,
                            uint32_t first = 0x00, uint32_t last = 0xFF);

// Rows of 8 words (row r, column c: the word at register r + c), those that
// hold registers first to last (blanks outside them); XXXX where a read failed.
std::string dump_words_grid(const std::array<std::optional<uint16_t>, 256>& values,
                            uint32_t first = 0x00, uint32_t last = 0xFF);

// "0xca 0xfe 0x01".
std::string byte_list(std::span<const uint8_t> bytes);

}  // namespace tool
