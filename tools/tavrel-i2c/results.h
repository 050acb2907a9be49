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
    ChannelInfo info = {};
};

struct DetectResult {
    uint32_t channel = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    ProbeMode mode = ProbeMode::Auto;
    std::vector<uint32_t> found;
};

// get and set.
struct RegisterResult {
    uint32_t address = 0;
    std::optional<uint32_t> reg;
    Width width = Width::Byte;
    uint32_t value = 0;
};

struct DumpResult {
    uint32_t address = 0;
    Width width = Width::Byte;
    std::vector<std::optional<uint32_t>> values;  // register 0x00 to 0xff; none where a read failed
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
