#include "channel.h"

#include <cstdlib>

#include "numbers.h"
#include "report.h"
#include "results.h"

namespace tool {
namespace {

constexpr uint8_t kLatencyTimerMs = 2;  // replies come back with send-immediate anyway
constexpr uint32_t kMaxBusNumber = 0xFFFFF;

}  // namespace

Channel::~Channel() {
    if (handle_ != nullptr) library_.CloseChannel(handle_);
}

std::string Channel::words() const {
    return "bus " + std::to_string(bus_) + " (" + record_field(info_.SerialNumber) + ")";
}

bool Channel::resolve(const ChannelChoice& choice, const char* command) {
    choice_ = choice;
    uint32_t first = 0;
    if (library_.GetFirstBus(&first) != FT_OK) {
        const char* setting = std::getenv("TAVREL_I2C_FIRST_BUS");
        report(command, "TAVREL_I2C_FIRST_BUS '" + std::string(setting ? setting : "") +
                            "' is not a bus number from 0 to " + std::to_string(kMaxBusNumber));
        return false;
    }
    const auto number = parse_number(choice.bus, kMaxBusNumber);
    if (number) {
        bus_ = *number;
    } else {
        const FT_STATUS found = library_.FindBus(choice.bus.c_str(), &bus_);
        if (found == FT_DEVICE_NOT_FOUND) {
            report(command, "no channel has the serial number or description '" + choice.bus +
                                "' (see tavrel-i2c list)");
            return false;
        }
        if (found == FT_INVALID_ARGS) {
            report(command, "more than one channel is named '" + choice.bus +
                                "': give its bus number or its serial number (see tavrel-i2c "
                                "detect -l)");
            return false;
        }
        if (found != FT_OK) {
            report(command, "bus '" + choice.bus + "': " + status_failure(library_, found));
            return false;
        }
    }
    const FT_STATUS mapped = library_.BusChannel(bus_, &index_);
    if (mapped == FT_DEVICE_NOT_FOUND) {
        uint32_t count = 0;
        const FT_STATUS counted = library_.GetNumChannels(&count);
        if (counted == FT_OK && count == 0) {
            report(command, "there is no bus " + std::to_string(bus_) +
                                ": no MPSSE-capable channel found (is the chip plugged in?)");
        } else {
            report(command, "there is no bus " + std::to_string(bus_) + ": the channels are " +
                                (count == 1 ? "bus " + std::to_string(first)
                                            : "buses " + std::to_string(first) + " to " +
                                                  std::to_string(first + count - 1)) +
                                " (see tavrel-i2c detect -l)");
        }
        return false;
    }
    if (mapped != FT_OK) {
        report(command, "bus " + std::to_string(bus_) + ": " + status_failure(library_, mapped));
        return false;
    }
    const FT_STATUS got = library_.GetChannelInfo(index_, &info_);
    if (got != FT_OK) {
        report(command, "cannot read the record of bus " + std::to_string(bus_) + ": " +
                            status_failure(library_, got));
        return false;
    }
    return true;
}

FT_STATUS Channel::initialise() const {
    ChannelConf conf = {};
    conf.clockRate = choice_.rate;
    conf.latencyTimer = kLatencyTimerMs;
    // The library's checked transactions meet the bus mode's timing at any
    // rate and clocking: the channel keeps the set-up's default.
    conf.options = choice_.clockStretching ? CONF_CLOCK_STRETCHING : 0u;
    return library_.InitChannel(handle_, &conf);
}

bool Channel::open(const char* command) {
    const FT_STATUS opened = library_.OpenChannel(index_, &handle_);
    if (opened != FT_OK) {
        handle_ = nullptr;
        report(command, "cannot open " + words() + ": " + status_failure(library_, opened));
        return false;
    }
    const FT_STATUS initialised = initialise();
    if (initialised != FT_OK) {
        report(command, "cannot initialise " + words() + " at " + std::to_string(choice_.rate) +
                            " Hz" + (choice_.clockStretching ? " with clock stretching" : "") +
                            ": " + status_failure(library_, initialised));
        return false;
    }
    return true;
}

}  // namespace tool
