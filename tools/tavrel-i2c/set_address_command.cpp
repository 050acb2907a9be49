// set-address: the command-mode sensor's address change, verified.
//
// With the sensor unpowered, nothing may answer at either address (else the
// result could not be told apart from another device). Then the sensor is
// powered up and, inside its command window, put into command mode; it stores
// the new address and leaves command mode, each step's response checked. A
// second power cycle makes the new address take effect: the sensor must answer
// there and no longer at the old one. Whatever happens, it is switched off at
// the end, and a failure of that is reported too. A failure once the sensor
// may have stored the new address says so, and how to check.
#include <chrono>
#include <cstdio>
#include <optional>

#include "channel.h"
#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "numbers.h"
#include "platform.h"
#include "report.h"
#include "results.h"
#include "sensor_protocol.h"
#include "transactions.h"

namespace tool {
namespace {

// The value of ChannelInfo's Type for which set-address gives up before driving a pin.
constexpr uint32_t kTypeWithoutUpperPins = 7;

struct Failure {
    std::string word;  // what the sensor (or the bus) did, for --json
    std::string message;
    bool settled = false;  // the sensor's answers tell which address it keeps
};

std::string response_words(uint8_t response) {
    return "(response " + hex_byte(response) + ")";
}

class AddressChange {
  public:
    AddressChange(const Library& library, const Channel& channel, const SetAddressSpec& spec)
        : library_(library),
          channel_(channel),
          bus_(channel.link()),
          spec_(spec),
          pin_(static_cast<uint8_t>(1u << spec.powerPin)) {}

    std::optional<Failure> run() {
        std::optional<Failure> failure = change();
        if (failure && mayHaveStored_ && !failure->settled) {
            failure->message +=
                "; the sensor may have stored the new address " + hex_byte(spec_.next) +
                ": once it is powered again, see which of " + hex_byte(spec_.next) + " and " +
                hex_byte(spec_.current) + " answers (tavrel-i2c get " + hex_byte(spec_.next) +
                ", tavrel-i2c get " + hex_byte(spec_.current) + ", or tavrel-i2c detect)";
        }
        return failure;
    }

    // Switches the sensor off on every path that tried its pin, and says why
    // when that failed. A pin or bus write that the driver cut short may have
    // left part of a command in the engine, which would take the first bytes
    // of the power-off as the rest: the channel is initialised again first.
    std::optional<std::string> switch_off() {
        if (!pinTried_) return std::nullopt;
        const std::string pin =
            "switching upper pin " + std::to_string(spec_.powerPin) + " off at the end failed (";
        if (streamInDoubt_) {
            const FT_STATUS status = channel_.initialise();
            if (status != FT_OK)
                return pin +
                       "cannot initialise the channel again: " + status_failure(library_, status) +
                       ")";
        }
        const FT_STATUS status = channel_.link().write_gpio(pin_, 0);
        if (status != FT_OK) return pin + status_failure(library_, status) + ")";
        return std::nullopt;
    }

  private:
    std::optional<Failure> change() {
        if (channel_.info().Type == kTypeWithoutUpperPins) return no_upper_pins();
        if (auto failure = power(false)) return failure;
        sleep_ms(spec_.offMs);
        if (auto failure = nothing_answers(spec_.next, "address_taken",
                                           "a device already answers at the new address")) {
            return failure;
        }
        if (auto failure = nothing_answers(spec_.current, "current_taken",
                                           "another device answers at the current address")) {
            return failure;
        }

        // The command window opens at power-up: no wait before the first command.
        if (auto failure = power(true)) return failure;
        uint8_t response = 0;
        if (auto failure = command(CMD_ENTER_COMMAND_MODE, 0x00, response)) return failure;
        if (response != RESPONSE_SUCCESS) return entry_failed(response);

        mayHaveStored_ = true;  // from the first byte of the new address on
        if (auto failure = command(CMD_WRITE_ADDRESS, static_cast<uint8_t>(spec_.next), response))
            return failure;
        if (response != RESPONSE_SUCCESS) return store_failed(response);
        sleep_ms(spec_.storeMs);

        // Outside command mode a read is measurement data, never 10 in its top bits.
        if (auto failure = command(CMD_LEAVE_COMMAND_MODE, 0x00, response)) return failure;
        if ((response & SENSOR_STATUS_MASK) == SENSOR_STATUS_COMMAND_MODE) {
            return Failure{"left_in_command_mode",
                           "the sensor stayed in command mode after the leave command " +
                               response_words(response) + "; it may not take the new address " +
                               hex_byte(spec_.next)};
        }
        return verify();
    }

    // Reached in two ways: from the chip type in run, and from power when the library reports the
    // pin write as unsupported.
    Failure no_upper_pins() const {
        return {"no_upper_pins", "channel " + std::to_string(channel_.index()) +
                                     " is on a type 7 chip, which has no upper pins: the "
                                     "sensor's power cannot be switched; nothing was sent"};
    }

    Failure bus_failure(FT_STATUS status) {
        if (status == FT_IO_ERROR) streamInDoubt_ = true;
        return {"bus", status_failure(library_, status)};
    }

    std::optional<Failure> power(bool on) {
        const FT_STATUS status = channel_.link().write_gpio(pin_, on ? pin_ : 0);
        if (status == FT_NOT_SUPPORTED) return no_upper_pins();
        pinTried_ = true;
        if (status != FT_OK) {
            streamInDoubt_ = true;
            return Failure{"bus", "cannot switch upper pin " + std::to_string(spec_.powerPin) +
                                      ": " + status_failure(library_, status)};
        }
        return std::nullopt;
    }

    std::optional<Failure> nothing_answers(uint32_t address, const char* word, const char* what) {
        const FT_STATUS status = bus_.probe(address, ProbeMode::Auto);
        if (status == FT_DEVICE_NOT_FOUND) return std::nullopt;
        if (status != FT_OK) return bus_failure(status);
        return Failure{word, std::string(what) + " " + hex_byte(address) +
                                 " while the sensor is unpowered; nothing was sent to the sensor"};
    }

    // Names only the current address, because command, its one caller, talks to no other.
    Failure absent() const {
        return {"absent", "no sensor answers at " + hex_byte(spec_.current) +
                              " after power-up (absent, at another address, or not powered from "
                              "upper pin " +
                              std::to_string(spec_.powerPin) + ")"};
    }

    // One command to the current address and the sensor's one-byte reply.
    std::optional<Failure> command(uint8_t code, uint8_t data2, uint8_t& response) {
        const uint8_t bytes[3] = {code, 0x00, data2};
        FT_STATUS status = bus_.write(spec_.current, bytes);
        if (status == FT_OK) status = bus_.read(spec_.current, std::span<uint8_t>(&response, 1));
        if (status == FT_DEVICE_NOT_FOUND) return absent();
        if (status != FT_OK) return bus_failure(status);
        return std::nullopt;
    }

    // The order of the tests matters. Replies without the command-mode bits are sorted out first,
    // as measurement data; of the rest, the bare command-mode bits are stale, and what remains is
    // a refusal.
    Failure entry_failed(uint8_t response) const {
        if ((response & SENSOR_STATUS_MASK) != SENSOR_STATUS_COMMAND_MODE) {
            return {"window",
                    "the sensor did not enter command mode: it answered measurement data " +
                        response_words(response) +
                        ", so its command window had closed before the request (a "
                        "window too short to catch); nothing was stored"};
        }
        if (response == SENSOR_STATUS_COMMAND_MODE) {
            return {"stale", "stale response to the command-mode request " +
                                 response_words(response) +
                                 ": the sensor gave no fresh answer; nothing was stored"};
        }
        return {"refused", "the sensor refused command mode " + response_words(response) +
                               "; nothing was stored"};
    }

    Failure store_failed(uint8_t response) const {
        if ((response & SENSOR_STATUS_MASK) != SENSOR_STATUS_COMMAND_MODE) {
            return {"left_command_mode",
                    "the sensor left command mode before the new address " +
                        response_words(response) + "; it keeps " + hex_byte(spec_.current),
                    true};
        }
        if (response == SENSOR_STATUS_COMMAND_MODE) {
            return {"stale", "stale response to the new address " + response_words(response) +
                                 ": the sensor gave no fresh answer"};
        }
        return {"refused",
                "the sensor refused the new address " + hex_byte(spec_.next) + " " +
                    response_words(response) + "; it keeps " + hex_byte(spec_.current),
                true};
    }

    // A power cycle that did not happen verifies nothing.
    Failure unverified(const Failure& cycle) const {
        return {"unverified",
                "the new address " + hex_byte(spec_.next) +
                    " could not be verified: the power cycle failed: " + cycle.message};
    }

    // A second power cycle: the sensor must answer at the new address only.
    std::optional<Failure> verify() {
        if (auto failure = power(false)) return unverified(*failure);
        sleep_ms(spec_.offMs);
        if (auto failure = power(true)) return unverified(*failure);
        sleep_ms(spec_.windowMs);  // past the command window, as in ordinary use
        uint8_t byte = 0;
        FT_STATUS status = bus_.read(spec_.next, std::span<uint8_t>(&byte, 1));
        if (status == FT_DEVICE_NOT_FOUND) {
            return Failure{"not_at_new",
                           "no answer at the new address " + hex_byte(spec_.next) +
                               " after a power cycle: the sensor did not take it",
                           true};
        }
        if (status != FT_OK) return bus_failure(status);
        status = bus_.read(spec_.current, std::span<uint8_t>(&byte, 1));
        if (status == FT_OK) {
            return Failure{"still_at_current",
                           "the sensor answers at the new address " + hex_byte(spec_.next) +
                               " but still at " + hex_byte(spec_.current) + " too",
                           true};
        }
        if (status != FT_DEVICE_NOT_FOUND) return bus_failure(status);
        return std::nullopt;
    }

    const Library& library_;
    const Channel& channel_;
    Transactions bus_;
    const SetAddressSpec& spec_;
    const uint8_t pin_;
    bool pinTried_ = false;       // a pin write went to the driver
    bool streamInDoubt_ = false;  // a write failed, perhaps part-way through a command
    bool mayHaveStored_ = false;
};

// The power-off's failure joins the change's result: a verified change is
// then a failure too, as the sensor may still be powered.
void add_switch_off(const SetAddressSpec& spec, std::optional<Failure>& failure,
                    const std::string& switchOff) {
    if (!failure) {
        failure = Failure{"power_off",
                          "the sensor answers at " + hex_byte(spec.next) + " and no longer at " +
                              hex_byte(spec.current) + ", but " + switchOff +
                              ": the sensor may still be powered",
                          true};
    } else {
        failure->message += "; " + switchOff + " too: the sensor may still be powered";
    }
}

int finish(const Request& request, const std::optional<Failure>& failure) {
    const SetAddressSpec& spec = request.setAddress;
    SetAddressResult result;
    result.current = spec.current;
    result.next = spec.next;
    result.verified = !failure;
    if (failure) {
        result.failure = failure->word;
        result.message = failure->message;
        report("set-address", failure->message);
    } else {
        result.message = "the sensor answers at " + hex_byte(spec.next) + " and no longer at " +
                         hex_byte(spec.current);
    }
    if (request.json) {
        print_json(json_set_address(result));
    } else if (!failure) {
        std::printf("Changed the sensor's address from %s to %s: verified.\n",
                    hex_byte(spec.current).c_str(), hex_byte(spec.next).c_str());
    }
    return failure ? kExitFailure : kExitSuccess;
}

}  // namespace

int run_set_address(const Library& library, const Request& request, const Channel& channel) {
    AddressChange change(library, channel, request.setAddress);
    std::optional<Failure> failure = change.run();
    // The sensor is switched off before the channel closes.
    if (const auto switchOff = change.switch_off())
        add_switch_off(request.setAddress, failure, *switchOff);
    return finish(request, failure);
}

}  // namespace tool
