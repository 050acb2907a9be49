/*
 * Resolves the I2CBUS word to a channel, opens it and turns the ways either step can fail into
 * messages for the user. resolve() must succeed before open(): it keeps the choice, the bus
 * number, the index and the channel record that open() and words() then use. Both report their own
 * failure and return false, so the caller has nothing to print. The opened bus is owned here and
 * also announced through attach_bus, which the destructor undoes.
 */
#include "channel.h"

#include <cstdlib>

#include "not_opened.h"
#include "numbers.h"
#include "report.h"
#include "results.h"

namespace tool {
namespace {

constexpr uint32_t kMaxBusNumber = 0xFFFFF;

// The settings the channel is opened with. The rate and clock stretching
// count as asked for only when given: a channel that the daemon holds keeps
// its own unless the command line insists (a different value is then refused).
bus_access::Settings settings_of(const ChannelChoice& choice) {
    bus_access::Settings settings;
    settings.given = 0;
    settings.clockRate = choice.rate;
    if (choice.rateGiven) settings.given |= bus_access::kGivenRate;
    // The library's checked transactions meet the bus mode's timing at any
    // rate and clocking: the channel keeps the set-up's default.
    settings.options = choice.clockStretching ? CONF_CLOCK_STRETCHING : 0u;
    if (choice.clockStretching) settings.given |= bus_access::kGivenOptions;
    return settings;
}

}  // namespace

Channel::~Channel() {
    // Runs before the members are destroyed, so the pointer passed in open() is withdrawn while
    // bus_ still exists. It also runs when open() was never called.
    attach_bus(nullptr);
}

std::string Channel::words() const {
    return "bus " + std::to_string(bus_number_) + " (" + record_field(info_.SerialNumber) + ")";
}

bool Channel::resolve(const ChannelChoice& choice, const char* command) {
    choice_ = choice;
    uint32_t first = 0;
    // Asked before I2CBUS is looked at: a bad first-bus setting stops here, and a good one is
    // needed for the range in the no-such-bus message below.
    if (numbering_.first_bus(&first) != FT_OK) {
        // Through the daemon the buses are numbered in the daemon's environment.
        const char* setting = access_.daemon ? nullptr : std::getenv("TAVREL_I2C_FIRST_BUS");
        report(command, (access_.daemon ? std::string("the daemon's TAVREL_I2C_FIRST_BUS")
                                        : "TAVREL_I2C_FIRST_BUS '" +
                                              std::string(setting ? setting : "") + "'") +
                            " is not a bus number from 0 to " + std::to_string(kMaxBusNumber));
        return false;
    }
    // A number wins over a name: a serial number that reads as a number within the limit is taken
    // as a bus number. Anything else is looked up by name.
    const auto number = parse_number(choice.bus, kMaxBusNumber);
    if (number) {
        bus_number_ = *number;
    } else {
        const FT_STATUS found = numbering_.find_bus(choice.bus, &bus_number_);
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
    // A number from the command line has not been checked against the channels until now; a number
    // found by name takes the same path.
    const FT_STATUS mapped = numbering_.bus_channel(bus_number_, &index_);
    if (mapped == FT_DEVICE_NOT_FOUND) {
        uint32_t count = 0;
        const FT_STATUS counted = numbering_.channel_count(&count);
        if (counted == FT_OK && count == 0) {
            report(command, "there is no bus " + std::to_string(bus_number_) +
                                ": no MPSSE-capable channel found (is the chip plugged in?)");
        } else {
            // With first bus 4 and three channels this reads "buses 4 to 6", as 4 + 3 - 1 is 6;
            // with one channel it reads "bus 4".
            report(command, "there is no bus " + std::to_string(bus_number_) +
                                ": the channels are " +
                                (count == 1 ? "bus " + std::to_string(first)
                                            : "buses " + std::to_string(first) + " to " +
                                                  std::to_string(first + count - 1)) +
                                " (see tavrel-i2c detect -l)");
        }
        return false;
    }
    if (mapped != FT_OK) {
        report(command,
               "bus " + std::to_string(bus_number_) + ": " + status_failure(library_, mapped));
        return false;
    }
    // words() prints the serial number from this record, so the messages up to here name the bus
    // by its number alone.
    const FT_STATUS got = numbering_.channel_info(index_, &info_);
    if (got != FT_OK) {
        report(command, "cannot read the record of bus " + std::to_string(bus_number_) + ": " +
                            status_failure(library_, got));
        return false;
    }
    return true;
}

bool Channel::open(const char* command) {
    // The resolved number is passed with an empty name, even when the user gave a name.
    const bus_access::BusChoice target{bus_number_, ""};
    auto opened = bus_access::open_bus(
        library_.api, target, settings_of(choice_),
        access_.daemon ? bus_access::Route::Daemon : bus_access::Route::InProcess, access_.socket);
    if (opened.bus == nullptr) {
        report_open_failure(command, opened);
        return false;
    }
    bus_ = std::move(opened.bus);
    attach_bus(bus_.get());
    return true;
}

void Channel::report_open_failure(const char* command, const bus_access::Opened& opened) const {
    if (access_.daemon) {
        // The daemon's sentence says why (a settings conflict, a chip it cannot open).
        const std::string why =
            opened.message.empty() ? library_.StatusText(opened.status) : opened.message;
        report(command, "cannot open " + words() + " through the daemon tavrel-i2cd: " +
                            status_named(library_, opened.status, why));
        return;
    }
    // A failure at the set-up step names the rate and clock stretching that were asked for;
    // failures at other steps leave them out.
    if (opened.step == bus_access::OpenStep::SetUp) {
        report(command, "cannot initialise " + words() + " at " + std::to_string(choice_.rate) +
                            " Hz" + (choice_.clockStretching ? " with clock stretching" : "") +
                            ": " + status_failure(library_, opened.status));
        return;
    }
    if (opened.status == FT_DEVICE_NOT_OPENED) {
        report(command, "cannot open " + words() + ": " +
                            status_named(library_, opened.status, not_opened_causes(access_)));
        return;
    }
    report(command, "cannot open " + words() + ": " + status_failure(library_, opened.status));
}

}  // namespace tool
