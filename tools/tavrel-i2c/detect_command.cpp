// detect: which addresses answer, as i2cdetect's grid; -F, what the bus can
// carry; -l, the buses.
#include <array>
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "numbers.h"
#include "report.h"
#include "results.h"
#include "transactions.h"

namespace tool {

int run_detect(const Library& library, const Request& request, const Channel& channel) {
    Transactions bus(channel.link());
    DetectResult result;
    result.bus = channel.bus();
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
        print_json(json_detect(result));
    } else {
        std::fputs(detect_grid(request.first, request.last, found).c_str(), stdout);
    }
    return kExitSuccess;
}

int run_functionalities(const Request& request, const Channel& channel) {
    // What the library carries on every channel: plain I2C and every SMBus
    // transaction, PEC included; no ten-bit addresses (not listed, as i2cdetect
    // lists none).
    const std::vector<std::pair<std::string, bool>> list = {
        {"I2C", true},
        {"SMBus Quick Command", true},
        {"SMBus Send Byte", true},
        {"SMBus Receive Byte", true},
        {"SMBus Write Byte", true},
        {"SMBus Read Byte", true},
        {"SMBus Write Word", true},
        {"SMBus Read Word", true},
        {"SMBus Process Call", true},
        {"SMBus Block Write", true},
        {"SMBus Block Read", true},
        {"SMBus Block Process Call", true},
        {"SMBus PEC", true},
        {"I2C Block Write", true},
        {"I2C Block Read", true},
    };
    if (request.json) {
        print_json(json_functionalities(channel.bus(), list));
        return kExitSuccess;
    }
    std::printf("Functionalities implemented by /dev/i2c-%u:\n", channel.bus());
    for (const auto& [name, supported] : list)
        std::printf("%-32s %s\n", name.c_str(), supported ? "yes" : "no");
    return kExitSuccess;
}

int run_buses(const Library& library, bus_access::Numbering& numbering, const Request& request) {
    uint32_t first = 0;
    if (numbering.first_bus(&first) != FT_OK) {
        report("detect", "TAVREL_I2C_FIRST_BUS is not a bus number from 0 to 1048575");
        return kExitFailure;
    }
    uint32_t count = 0;
    const FT_STATUS counted = numbering.channel_count(&count);
    if (counted != FT_OK) {
        report("detect", "cannot list the channels: " + status_failure(library, counted));
        return kExitFailure;
    }
    std::vector<BusRecord> buses;
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t mapped = 0;
        // A channel that TAVREL_I2C_FIRST_BUS put on a kernel adapter's number has none.
        if (numbering.bus_channel(first + index, &mapped) != FT_OK || mapped != index) continue;
        ChannelInfo info = {};
        const FT_STATUS got = numbering.channel_info(index, &info);
        if (got != FT_OK) {
            report("detect", "cannot read the record of bus " + std::to_string(first + index) +
                                 ": " + status_failure(library, got));
            return kExitFailure;
        }
        buses.push_back({first + index, record_field(info.SerialNumber)});
    }
    if (request.json) {
        print_json(json_buses(buses));
    } else {
        // i2cdetect -l's line: the bus, its type, its name (the serial number), its kind.
        for (const BusRecord& bus : buses)
            std::printf("i2c-%u\t%-10s\t%-32s\t%s\n", bus.bus, "i2c", bus.serial.c_str(),
                        "I2C adapter");
    }
    return kExitSuccess;
}

}  // namespace tool
