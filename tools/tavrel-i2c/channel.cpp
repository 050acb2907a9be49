#include "channel.h"

#include <cstring>

#include "report.h"

namespace tool {
namespace {

constexpr uint8_t kLatencyTimerMs = 2;  // replies come back with send-immediate anyway

}  // namespace

Channel::~Channel() {
    if (handle_ != nullptr) library_.CloseChannel(handle_);
}

bool Channel::find(const ChannelChoice& choice, const char* command) {
    uint32_t count = 0;
    const FT_STATUS counted = library_.GetNumChannels(&count);
    if (counted != FT_OK) {
        report(command, "cannot list the channels: " + status_failure(library_, counted));
        return false;
    }
    if (count == 0) {
        report(command, "no MPSSE-capable channel found (is the chip plugged in?)");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const bool wanted = choice.serial ? true : i == choice.index.value_or(0);
        if (!wanted) continue;
        ChannelInfo info = {};
        const FT_STATUS got = library_.GetChannelInfo(i, &info);
        if (got != FT_OK) {
            report(command, "cannot read channel " + std::to_string(i) +
                                "'s record: " + status_failure(library_, got));
            return false;
        }
        if (choice.serial &&
            std::strncmp(info.SerialNumber, choice.serial->c_str(), sizeof info.SerialNumber) != 0)
            continue;
        index_ = i;
        info_ = info;
        return true;
    }
    if (choice.serial) {
        report(command,
               "no channel has the serial number '" + *choice.serial + "' (see tavrel-i2c list)");
    } else {
        report(command, "there is no channel " + std::to_string(choice.index.value_or(0)) +
                            ": the driver lists " + std::to_string(count) +
                            (count == 1 ? " MPSSE-capable channel" : " MPSSE-capable channels") +
                            " (see tavrel-i2c list)");
    }
    return false;
}

FT_STATUS Channel::initialise() const {
    ChannelConf conf = {};
    conf.clockRate = rate_;
    conf.latencyTimer = kLatencyTimerMs;
    // The library's checked transactions meet the bus mode's timing at any
    // rate and clocking: the channel keeps the set-up's default.
    conf.options = 0;
    return library_.InitChannel(handle_, &conf);
}

bool Channel::open(const ChannelChoice& choice, const char* command) {
    if (!find(choice, command)) return false;
    const FT_STATUS opened = library_.OpenChannel(index_, &handle_);
    if (opened != FT_OK) {
        handle_ = nullptr;
        report(command, "cannot open channel " + std::to_string(index_) + ": " +
                            status_failure(library_, opened));
        return false;
    }
    rate_ = choice.rate;
    const FT_STATUS initialised = initialise();
    if (initialised != FT_OK) {
        report(command, "cannot initialise channel " + std::to_string(index_) + " at " +
                            std::to_string(choice.rate) +
                            " Hz: " + status_failure(library_, initialised));
        return false;
    }
    return true;
}

}  // namespace tool
