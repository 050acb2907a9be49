// list: every MPSSE-capable channel the driver reports, from its record, with
// its bus number ("-" where TAVREL_I2C_FIRST_BUS put it on a kernel adapter's).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "report.h"
#include "results.h"

namespace tool {
namespace {

// "daemon" for a channel open in the daemon, whose buses this run reaches.
std::string flag_words(uint32_t flags, bool held) {
    std::string words;
    if (flags & 0x1u) words = held ? "daemon" : "open";
    if (flags & 0x2u) words += words.empty() ? "high-speed" : ",high-speed";
    return words.empty() ? "-" : words;
}

}  // namespace

int run_list(const Library& library, bus_access::Numbering& numbering, const Request& request) {
    uint32_t count = 0;
    const FT_STATUS counted = numbering.channel_count(&count);
    if (counted != FT_OK) {
        report("list", "cannot list the channels: " + status_failure(library, counted));
        return kExitFailure;
    }
    uint32_t first = 0;
    const bool numbered = numbering.first_bus(&first) == FT_OK;
    std::vector<ChannelRecord> channels;
    for (uint32_t index = 0; index < count; ++index) {
        ChannelRecord channel;
        channel.index = index;
        uint32_t mapped = 0;
        if (numbered) {
            // A channel on a kernel adapter's number, or gone from the list
            // meanwhile, has no number; any other failure is the driver's.
            const FT_STATUS numbered_as = numbering.bus_channel(first + index, &mapped);
            if (numbered_as == FT_OK && mapped == index) {
                channel.bus = first + index;
            } else if (numbered_as != FT_OK && numbered_as != I2C_STATUS_KERNEL_BUS &&
                       numbered_as != FT_DEVICE_NOT_FOUND) {
                report("list",
                       "cannot number the channels: " + status_failure(library, numbered_as));
                return kExitFailure;
            }
        }
        channel.held = numbering.held(index);
        const FT_STATUS got = numbering.channel_info(index, &channel.info);
        if (got != FT_OK) {
            report("list", "cannot read channel " + std::to_string(index) +
                               "'s record: " + status_failure(library, got));
            return kExitFailure;
        }
        channels.push_back(channel);
    }
    if (request.json) {
        print_json(json_channels(channels));
    } else {
        for (const ChannelRecord& channel : channels) {
            const ChannelInfo& info = channel.info;
            const std::string bus = channel.bus ? std::to_string(*channel.bus) : "-";
            std::printf("%-3s type %-2u %-16s loc 0x%-4x %-16s %s\n", bus.c_str(), info.Type,
                        record_field(info.SerialNumber).c_str(), info.LocId,
                        flag_words(info.Flags, channel.held).c_str(),
                        record_field(info.Description).c_str());
        }
    }
    if (channels.empty()) {
        report("list", "no MPSSE-capable channel found (is the chip plugged in?)");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
