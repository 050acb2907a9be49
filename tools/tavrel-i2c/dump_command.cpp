// dump: registers 0x00 to 0xff, each read on its own (a write of the register
// number, a repeated start, a read), as i2cdump's byte and word modes.
#include <array>
#include <cstdio>
#include <optional>

#include "bus.h"
#include "channel.h"
#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "numbers.h"
#include "report.h"
#include "results.h"

namespace tool {

int run_dump(const Library& library, const Request& request) {
    Channel channel(library);
    if (!channel.open(request.channel, "dump")) return kExitFailure;
    Bus bus(library, channel.handle());

    const bool word = request.width == Width::Word;
    DumpResult result;
    result.address = request.address;
    result.width = request.width;
    unsigned failed = 0;
    FT_STATUS firstFailure = FT_OK;
    for (unsigned reg = 0; reg < 256; ++reg) {
        const uint8_t out = static_cast<uint8_t>(reg);
        uint8_t in[2] = {};
        const FT_STATUS status = bus.write_read(request.address, std::span<const uint8_t>(&out, 1),
                                                std::span<uint8_t>(in, word ? 2 : 1));
        if (status == FT_OK) {
            result.values.push_back(word ? static_cast<uint32_t>(in[0] | in[1] << 8) : in[0]);
            continue;
        }
        // Nothing at the address, a bus that is not idle or a channel that failed:
        // a grid would only show that failure 256 times.
        if ((reg == 0 && status == FT_DEVICE_NOT_FOUND) || status == FT_OTHER_ERROR ||
            status == FT_IO_ERROR) {
            report("dump", "register " + hex_byte(reg) + ": " + status_failure(library, status));
            return kExitFailure;
        }
        result.values.push_back(std::nullopt);
        if (failed++ == 0) firstFailure = status;
    }

    if (request.json) {
        std::fputs(json_dump(result).c_str(), stdout);
    } else if (word) {
        std::array<std::optional<uint16_t>, 256> words;
        for (unsigned reg = 0; reg < 256; ++reg)
            if (result.values[reg]) words[reg] = static_cast<uint16_t>(*result.values[reg]);
        std::fputs(dump_words_grid(words).c_str(), stdout);
    } else {
        std::array<std::optional<uint8_t>, 256> bytes;
        for (unsigned reg = 0; reg < 256; ++reg)
            if (result.values[reg]) bytes[reg] = static_cast<uint8_t>(*result.values[reg]);
        std::fputs(dump_bytes_grid(bytes).c_str(), stdout);
    }
    if (failed != 0) {
        report("dump", std::to_string(failed) + " of 256 registers could not be read, the first: " +
                           status_failure(library, firstFailure));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
