// get and set: one byte, or a register's byte or word (low byte first on the
// bus, as SMBus words are), as i2cget and i2cset.
#include <cstdio>

#include "bus.h"
#include "channel.h"
#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "report.h"
#include "results.h"

namespace tool {

int run_get(const Library& library, const Request& request) {
    Channel channel(library);
    if (!channel.open(request.channel, "get")) return kExitFailure;
    Bus bus(library, channel.handle());

    const bool word = request.reg && request.width == Width::Word;
    uint8_t in[2] = {};
    const std::span<uint8_t> data(in, word ? 2 : 1);
    FT_STATUS status = FT_OK;
    if (request.reg) {
        const uint8_t reg = static_cast<uint8_t>(*request.reg);
        status = bus.write_read(request.address, std::span<const uint8_t>(&reg, 1), data);
    } else {
        status = bus.read(request.address, data);
    }
    if (status != FT_OK) {
        report("get", status_failure(library, status));
        return kExitFailure;
    }
    RegisterResult result;
    result.address = request.address;
    result.reg = request.reg;
    result.width = word ? Width::Word : Width::Byte;
    result.value = word ? static_cast<uint32_t>(in[0] | in[1] << 8) : in[0];
    if (request.json) {
        std::fputs(json_register(result).c_str(), stdout);
    } else {
        std::printf(word ? "0x%04x\n" : "0x%02x\n", result.value);
    }
    return kExitSuccess;
}

int run_set(const Library& library, const Request& request) {
    Channel channel(library);
    if (!channel.open(request.channel, "set")) return kExitFailure;
    Bus bus(library, channel.handle());

    const bool word = request.width == Width::Word;
    const uint8_t out[3] = {static_cast<uint8_t>(*request.reg),
                            static_cast<uint8_t>(request.value & 0xFF),
                            static_cast<uint8_t>(request.value >> 8)};
    const FT_STATUS status =
        bus.write(request.address, std::span<const uint8_t>(out, word ? 3 : 2));
    if (status != FT_OK) {
        report("set", status_failure(library, status));
        return kExitFailure;
    }
    if (request.json) {
        RegisterResult result;
        result.address = request.address;
        result.reg = request.reg;
        result.width = request.width;
        result.value = request.value;
        std::fputs(json_register(result).c_str(), stdout);
    }
    return kExitSuccess;
}

}  // namespace tool
