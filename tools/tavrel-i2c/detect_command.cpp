// detect: which addresses answer, as i2cdetect's grid.
#include <array>
#include <cstdio>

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

int run_detect(const Library& library, const Request& request) {
    Channel channel(library);
    if (!channel.open(request.channel, "detect")) return kExitFailure;
    Bus bus(library, channel.handle());

    DetectResult result;
    result.channel = channel.index();
    result.first = request.first;
    result.last = request.last;
    result.mode = request.probe;
    std::array<uint8_t, 128> present = {};
    const FT_STATUS status = bus.scan(request.first, request.last, request.probe, present);
    if (status != FT_OK) {
        // A bus that is not idle would make every address look taken: no grid at all.
        report("detect", "probing " + hex_byte(request.first) + "-" + hex_byte(request.last) +
                             " failed: " + status_failure(library, status));
        return kExitFailure;
    }
    std::array<bool, 128> found = {};
    for (uint32_t address = request.first; address <= request.last; ++address) {
        if (present[address] == 0) continue;
        found[address] = true;
        result.found.push_back(address);
    }
    if (request.json) {
        std::fputs(json_detect(result).c_str(), stdout);
    } else {
        std::fputs(detect_grid(request.first, request.last, found).c_str(), stdout);
    }
    return kExitSuccess;
}

}  // namespace tool
