// SMBus's packet error code: CRC-8 with the polynomial x^8 + x^2 + x + 1,
// initial value 0, bits not reflected, over every byte of a transaction
// (each address byte with its direction bit).
#pragma once

#include <cstdint>
#include <vector>

namespace vd2xx {

inline uint8_t pecUpdate(uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    return crc;
}

inline uint8_t pecOf(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t byte : bytes)
        crc = pecUpdate(crc, byte);
    return crc;
}

}  // namespace vd2xx
