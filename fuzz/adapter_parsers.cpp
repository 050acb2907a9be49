// The fuzz target of the adapter's own input: each input is handed, as the
// text of a file, to the scenario parser and to the state-file parser.
//
// Besides the sanitizers' findings (an exception that escapes ends the
// process and is one), each answer is checked:
// - text that is not JSON is refused as "not valid JSON" (or "not usable
//   JSON" for a number beyond a double);
// - a refusal comes with a message;
// - a scenario that is accepted keeps every limit that the parser enforces
//   (addresses, pins, windows, texts, memory sizes, fault rules, injections),
//   so that the adapter never builds devices from values it should refuse;
// - a state that is accepted holds an address from 0 to 127 for every sensor.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "nv_store.h"
#include "scenario.h"

namespace {

[[noreturn]] void finding(const char* parser, const char* what) {
    std::fprintf(stderr, "fuzz target: %s: %s\n", parser, what);
    std::abort();
}

void require(bool holds, const char* parser, const char* what) {
    if (!holds) finding(parser, what);
}

void checkRefusal(const std::string& message, bool isJson, const char* parser) {
    require(!message.empty(), parser, "a refusal without a message");
    if (!isJson) {
        // The checker refuses numbers beyond a double too, which the parser
        // reports as "not usable JSON".
        require(
            message.rfind("not valid JSON: ", 0) == 0 || message.rfind("not usable JSON: ", 0) == 0,
            parser, "text that is not JSON refused with another message");
    }
}

bool countsWith(const vd2xx::CallMatch& when) {
    return when.entry == vd2xx::Entry::Write || when.entry == vd2xx::Entry::Read;
}

void checkScenario(const vd2xx::Scenario& scenario) {
    constexpr const char* kParser = "parseScenario";
    for (const auto& device : scenario.devices) {
        // A text may fill its whole field of the device record (16 and 64
        // bytes), with no terminating NUL.
        require(device.serial.size() <= 16, kParser, "a serial number over 16 characters");
        require(device.description.size() <= 64, kParser, "a description over 64 characters");
        for (const auto& bus : device.bus) {
            require(bus.address <= 127, kParser, "a bus address over 127");
            require(bus.powerPin <= 7, kParser, "a power pin over 7");
            require(bus.window <= vd2xx::fromMilliseconds(60000), kParser,
                    "a command window over 60 s");
            require(bus.size >= 1 && bus.size <= 256, kParser, "a memory size outside 1 to 256");
            require(bus.data.size() <= bus.size, kParser, "memory data beyond the memory");
        }
    }
    for (const auto& fault : scenario.faults) {
        require(fault.when.every || fault.when.nth >= 1, kParser, "a fault rule without a call");
        require(!fault.when.size || countsWith(fault.when), kParser,
                "a count on a call without one");
        require(fault.status || fault.take || fault.deliver || fault.overstate, kParser,
                "a fault rule without an effect");
        require(!fault.take || fault.when.entry == vd2xx::Entry::Write, kParser,
                "\"take\" on a call other than FT_Write");
        require(!fault.deliver || fault.when.entry == vd2xx::Entry::Read, kParser,
                "\"deliver\" on a call other than FT_Read");
        require(!fault.overstate || *fault.overstate >= 1, kParser, "an overstatement of 0");
    }
    for (const auto& inject : scenario.inject) {
        require(inject.when.every || inject.when.nth >= 1, kParser, "an injection without a call");
        require(inject.device < scenario.devices.size(), kParser,
                "an injection into a device that is not there");
    }
}

void checkState(const nlohmann::json& state) {
    constexpr const char* kParser = "parseState";
    require(state.is_object(), kParser, "a state that is not an object");
    if (!state.contains("sensors")) return;
    for (const auto& item : state["sensors"].items()) {
        const auto& address = item.value()["address"];
        require(address.is_number_unsigned() && address.get<uint64_t>() <= 127, kParser,
                "a stored address outside 0 to 127");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool isJson = nlohmann::json::accept(text.begin(), text.end());

    auto scenario = vd2xx::parseScenario(text);
    if (const auto* message = std::get_if<std::string>(&scenario)) {
        checkRefusal(*message, isJson, "parseScenario");
    } else {
        checkScenario(std::get<vd2xx::Scenario>(scenario));
    }

    auto state = vd2xx::parseState(text);
    if (const auto* message = std::get_if<std::string>(&state)) {
        checkRefusal(*message, isJson, "parseState");
    } else {
        checkState(std::get<nlohmann::json>(state));
    }
    return 0;
}
