// list: every MPSSE-capable channel the driver reports, from its record.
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

std::string flag_words(uint32_t flags) {
    std::string words;
    if (flags & 0x1u) words = "open";
    if (flags & 0x2u) words += words.empty() ? "high-speed" : ",high-speed";
    return words.empty() ? "-" : words;
}

}  // namespace

int run_list(const Library& library, const Request& request) {
    uint32_t count = 0;
    const FT_STATUS counted = library.GetNumChannels(&count);
    if (counted != FT_OK) {
        report("list", "cannot list the channels: " + status_failure(library, counted));
        return kExitFailure;
    }
    std::vector<ChannelRecord> channels;
    for (uint32_t index = 0; index < count; ++index) {
        ChannelRecord channel;
        channel.index = index;
        const FT_STATUS got = library.GetChannelInfo(index, &channel.info);
        if (got != FT_OK) {
            report("list", "cannot read channel " + std::to_string(index) +
                               "'s record: " + status_failure(library, got));
            return kExitFailure;
        }
        channels.push_back(channel);
    }
    if (request.json) {
        std::fputs(json_channels(channels).c_str(), stdout);
    } else {
        for (const ChannelRecord& channel : channels) {
            const ChannelInfo& info = channel.info;
            std::printf("%-3u type %-2u %-16s loc 0x%-4x %-16s %s\n", channel.index, info.Type,
                        record_field(info.SerialNumber).c_str(), info.LocId,
                        flag_words(info.Flags).c_str(), record_field(info.Description).c_str());
        }
    }
    if (channels.empty()) {
        report("list", "no MPSSE-capable channel found (is the chip plugged in?)");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
