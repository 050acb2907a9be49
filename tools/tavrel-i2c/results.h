// What each command found, for its text and its JSON output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request.h"
#include "tavrel_i2c.h"

namespace tool {

// A fixed-size string field of the driver's record: the driver terminates it,
// but a record is never trusted to.
template <size_t N>
std::string record_field(const char (&chars)[N]) {
    size_t length = 0;
    while (length < N && chars[length] != '\0')
        ++length;
    return std::string(chars, length);
}

struct ChannelRecord {
    uint32_t index = 0;
    std::optional<uint32_t> bus;  // none when the number is a kernel adapter's
    ChannelInfo info = {};
    bool held = false;  // open in the daemon that this run reaches its buses through
};

// A bus of detect -l: its number and its channel's serial number, its name.
struct BusRecord {
    uint32_t bus = 0;
    std::string serial;
};

struct DetectResult {
    uint32_t bus = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    ProbeMode mode = ProbeMode::Auto;
    std::vector<uint32_t> found;
};

// get and set: a value (b, w, c), or the bytes of a block (s, i).
struct RegisterResult {
    uint32_t bus = 0;
    uint32_t address = 0;
    std::optional<uint32_t> reg;  // none for get's receive byte
    Mode mode = Mode::Byte;
    bool pec = false;
    bool block = false;
    uint32_t value = 0;
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> readBack;  // set -r
};

// The values of registers first to last, of one byte each, or (w) of a word
// each; none where a read failed.
struct DumpResult {
    uint32_t bus = 0;
    uint32_t address = 0;
    Mode mode = Mode::Byte;
    bool pec = false;
    uint32_t first = 0;
    uint32_t last = 0xFF;
    std::vector<std::optional<uint32_t>> values;
};

struct SetAddressResult {
    uint32_t current = 0;
    uint32_t next = 0;
    bool verified = false;
    std::string
        failure;  // a word for what went wrong ("refused", "stale", ...), empty when verified
    std::string message;
};

}  // namespace tool
