// tavrel-i2c set-address: the verified address change through everything the
// adapter's sensor does, with the state file (what the sensor keeps for its
// next power-up) as the exit code says, and the sensor unpowered at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "i2c_tool_support.h"
#include "observer_text.h"

namespace {

using cli::i2c;
using nlohmann::json;

// A state file name that does not exist yet: the sensor starts at its factory address.
std::string freshStateFile() {
    // The template must be a writable array because mkstemp replaces the X's in place. The file is
    // removed again, so only the unique name is handed back, and the caller removes whatever the
    // run later writes there.
    char pattern[] = "/tmp/tavrel-i2c-sensor-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    std::remove(pattern);
    return pattern;
}

// The address the sensor stored for its next power-up, or -1 when it stored none.
int storedAddress(const std::string& stateFile, const std::string& key) {
    const std::string text = observer_text::fileText(stateFile);
    // A run that stores nothing may leave no text to read. Parsing an empty string would throw, so
    // it is answered with -1 first, as is a state without this sensor's key.
    if (text.empty()) return -1;
    const json state = json::parse(text);
    if (!state.contains("sensors") || !state["sensors"].contains(key)) return -1;
    return state["sensors"][key]["address"].get<int>();
}

// `extra` is placed inside the object, just before its closing brace, so it must bring its own
// leading comma, as in `, "misbehaviour": "stale"`. Address 40 is 0x28, the current address in the
// tests below.
std::string sensor(const std::string& extra = "") {
    return R"({"kind": "sensor", "address": 40, "power_pin": 0)" + extra + "}";
}

// Fast waits: the adapter's sensor follows its modeled clock, not the host's sleeps.
const std::vector<std::string> kQuick = {"--off-ms", "1", "--window-ms", "1", "--store-ms", "1"};

// The command goes in front and the short waits at the end, so callers give only the addresses and
// their own options: {"49", "40"} becomes -y set-address 49 40 --off-ms 1 and so on.
std::vector<std::string> setAddress(std::vector<std::string> args) {
    args.insert(args.begin(), {"-y", "set-address"});
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    return args;
}

TEST(I2cToolSetAddress, ChangesAndVerifiesAmongOtherDevicesAndBack) {
    const std::string state = freshStateFile();
    auto forward = i2c({"-y", "set-address", "0x28", "0x31"}, "tavrel-i2c/bus.json");  // defaults
    forward.stateFile = state;
    const auto changed = cli::run(forward);
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(changed.out, "Changed the sensor's address from 0x28 to 0x31: verified.\n");
    EXPECT_EQ(changed.err, "");
    EXPECT_EQ(storedAddress(state, "VA000001/bus2"), 0x31);
    // The full event list is compared with the golden file, so the order of power switching,
    // probes and commands is held fixed, not just the outcome. A changed sequence in the tool
    // needs a new golden file.
    EXPECT_EQ(cli::busEventsIn(changed.transcript),
              observer_text::lines(cli::i2cGolden("set_address_events")));
    EXPECT_EQ(cli::warningsIn(changed.transcript), std::vector<std::string>{});

    auto back = i2c(setAddress({"49", "40", "--json"}), "tavrel-i2c/bus.json");
    // The second run needs the state of the first: with it the sensor powers up at 0x31. With a
    // fresh file it would start at 0x28 again, and nothing would answer at the address to change
    // from.
    back.stateFile = state;
    const auto returned = cli::run(back);
    EXPECT_EQ(returned.exitCode, 0) << returned.err;
    EXPECT_EQ(json::parse(returned.out),
              json({{"current", 49},
                    {"new", 40},
                    {"verified", true},
                    {"failure", nullptr},
                    {"message", "the sensor answers at 0x28 and no longer at 0x31"}}));
    EXPECT_EQ(storedAddress(state, "VA000001/bus2"), 0x28);
    // The change needs the sensor powered, so low as the last event shows that the pin was
    // switched off again after the check.
    EXPECT_EQ(cli::lastPowerEvent(returned.transcript), "upper0 low");
    std::remove(state.c_str());
}

TEST(I2cToolSetAddress, EachWayTheSensorFailsHasItsMessageAndStoresNothing) {
    struct Case {
        std::string scenario;
        std::vector<std::string> extra;
        std::string failure;
        std::string message;  // the start of the message on standard error
        bool powered;         // whether the sensor's pin was switched at all
        unsigned pin = 0;
    };
    // The misbehaving sensors fail within the exchange itself. With --power-pin 1 a sound sensor
    // stays dark, because its supply hangs on pin 0. The extra devices at 49 (0x31) and 40 (0x28)
    // answer without that pin, which is how they are told apart from the sensor. The type 7 case
    // fails before any pin is switched.
    const std::vector<Case> cases = {
        {cli::oneChannel(8, sensor(R"(, "misbehaviour": "stale")")),
         {},
         "stale",
         "stale response to the command-mode request (response 0x80)",
         true},
        {cli::oneChannel(8, sensor(R"(, "misbehaviour": "refuse")")),
         {},
         "refused",
         "the sensor refused the new address 0x31 (response 0x82); it keeps 0x28",
         true},
        {cli::oneChannel(8, sensor(R"(, "misbehaviour": "short_window")")),
         {},
         "window",
         "the sensor did not enter command mode: it answered measurement data",
         true},
        {cli::oneChannel(8, sensor(R"(, "misbehaviour": "absent")")),
         {},
         "absent",
         "no sensor answers at 0x28 after power-up (absent, at another address, or not powered "
         "from upper pin 0)",
         true},
        {cli::oneChannel(8, sensor()),
         {"--power-pin", "1"},
         "absent",
         "no sensor answers at 0x28 after power-up (absent, at another address, or not powered "
         "from upper pin 1)",
         true,
         1},
        {cli::oneChannel(8, sensor() + R"(, {"kind": "register", "address": 49})"),
         {},
         "address_taken",
         "a device already answers at the new address 0x31 while the sensor is unpowered",
         true},
        {cli::oneChannel(8, sensor() + R"(, {"kind": "register", "address": 40})"),
         {},
         "current_taken",
         "another device answers at the current address 0x28 while the sensor is unpowered",
         true},
        {cli::oneChannel(8, sensor() + R"(, {"kind": "stuck_sda"})"),
         {},
         "bus",
         "FT_OTHER_ERROR: the bus is not idle",
         true},
        {cli::oneChannel(7, sensor()),
         {},
         "no_upper_pins",
         "channel 0 is on a type 7 chip, which has no upper pins",
         false},
    };
    // Each run gets a state file of its own, so an address stored by one case cannot show up in
    // the check of another.
    std::vector<std::string> states;
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"0x28", "0x31", "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        runs.push_back(i2c(setAddress(args), "", c.scenario));
        states.push_back(freshStateFile());
        runs.back().stateFile = states.back();
    }
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& result = results[i];
        const std::string& what = cases[i].failure;
        EXPECT_EQ(result.exitCode, 1) << what << result.err;
        // rfind with position 0 matches only at the start, so the text after the listed beginning
        // may vary.
        EXPECT_EQ(result.err.rfind("tavrel-i2c: set-address: " + cases[i].message, 0), 0u)
            << what << ": " << result.err;
        // With --json the report is printed on standard output even when the change fails,
        // alongside the message on standard error and the exit code 1.
        const json reported = json::parse(result.out);
        EXPECT_EQ(reported["verified"], false) << what;
        EXPECT_EQ(reported["failure"], what);
        EXPECT_EQ(storedAddress(states[i], "VA000001/bus0"), -1) << what << ": stored an address";
        const std::string pin = "upper" + std::to_string(cases[i].pin);
        // A powered case must end with its own pin low, for example "upper1 low" for pin 1. The
        // unpowered case expects an empty string: no event for the pin at all, not even a switch
        // to low.
        EXPECT_EQ(cli::lastPowerEvent(result.transcript, cases[i].pin),
                  cases[i].powered ? pin + " low" : "")
            << what;
        EXPECT_EQ(cli::warningsIn(result.transcript, what == "bus"), std::vector<std::string>{})
            << what;
        EXPECT_TRUE(cli::busLeftFree(result.transcript)) << what;
        std::remove(states[i].c_str());
    }
}

}  // namespace
