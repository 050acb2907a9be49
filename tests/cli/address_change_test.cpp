// The whole address change as a user runs it: output, exit code, what went over
// the bus, and what the sensor keeps for its next power-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "observer_text.h"
#include "tool_run.h"

namespace {

using cli::ToolRun;

// A run's transcript holds one event a line, the times already left out.
std::vector<std::string> busEvents(const std::string& transcript) {
    return observer_text::busEvents(observer_text::lines(transcript));
}

std::vector<std::string> warnings(const std::string& transcript) {
    return observer_text::warnings(observer_text::lines(transcript));
}

// The bus of a complete run: power cycle, then the five transactions.
std::vector<std::string> completeRun(const std::string& address, const std::string& newAddress,
                                     const std::string& response = "0x81") {
    const std::string addr = "addr " + address;
    return {"upper0 low",     "upper0 high",    "start",          addr + " W ACK",
            "write 0xA0 ACK", "write 0x00 ACK", "write 0x00 ACK", "stop",
            "start",          addr + " R ACK",  "read 0x81 ACK",  "restart",
            addr + " W ACK",  "write 0x5C ACK", "write 0x00 ACK", "write " + newAddress + " ACK",
            "stop",           "start",          addr + " R ACK",  "read " + response + " ACK",
            "restart",        addr + " W ACK",  "write 0x80 ACK", "write 0x00 ACK",
            "write 0x00 ACK", "stop",           "upper0 low"};
}

// The warnings of a complete run: what the prescribed streams do to a real
// bus and nothing more. The chip still drives the last 1 of the read address
// bytes and of the new address 0x31 while the sensor acknowledges, and each
// response read acknowledges its byte before the next start.
std::vector<std::string> completeRunWarnings() {
    const std::string contention =
        "warning contention on SDA: the chip drives it high while a device pulls it low";
    const std::string acknowledgedLast =
        "warning the master acknowledged the last byte read (0x81) and then sent a start";
    return {contention, acknowledgedLast, contention, contention, acknowledgedLast};
}

std::string stateFile() {
    char pattern[] = "/tmp/tavrel-state-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    std::remove(pattern);  // the adapter starts from the sensor's factory address
    return pattern;
}

TEST(AddressChange, CompleteRunMovesTheSensorToItsNewAddress) {
    const auto result = cli::run({.args = {"0x28", "0x31"}, .countLoads = true});
    EXPECT_EQ(result.out, cli::golden("success"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(busEvents(result.transcript), completeRun("0x28", "0x31"));
    EXPECT_EQ(warnings(result.transcript), completeRunWarnings());
    EXPECT_NE(result.callLog.find("\"call\":\"FT_Close\""), std::string::npos);
    if (cli::countsLoads()) {
        EXPECT_EQ(result.loads, 2);
        EXPECT_EQ(result.releases, 2);
    }
}

TEST(AddressChange, NewAddressHoldsFromTheNextPowerUpInTheNextProcess) {
    const std::string state = stateFile();
    const auto first = cli::run({.args = {"0x28", "0x31"}, .stateFile = state});
    ASSERT_EQ(first.exitCode, 0);

    // Nothing answers at the old address any more: the response read is refused.
    const auto again = cli::run({.args = {"0x28", "0x31"}, .stateFile = state});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(
        again.out.find("Starting Command Mode.\r\nmain:126:read_kelm(): status(0x2) != FT_OK\n"),
        std::string::npos)
        << again.out;

    // The sensor answers at the new one, and takes the old address back.
    const auto back = cli::run({.args = {"0x31", "0x28"}, .stateFile = state});
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_EQ(busEvents(back.transcript), completeRun("0x31", "0x28"));
    const auto restored = cli::run({.args = {"0x28", "0x31"}, .stateFile = state});
    EXPECT_EQ(restored.exitCode, 0);
    std::remove(state.c_str());
}

// A type 4 chip: full-speed USB, a 6 MHz clock base and no three-phase
// clocking. Its bus runs at the tool's 10 kHz, so the enter-command write
// reaches the sensor inside its command window, and the run is the same as
// on the other chips.
TEST(AddressChange, CompleteRunOnAType4ChannelHoldsInTheNextProcess) {
    const std::string state = stateFile();
    const auto first = cli::run(
        {.args = {"0x28", "0x31"}, .scenarioFile = "type4_sensor.json", .stateFile = state});
    EXPECT_EQ(first.out, cli::golden("type4_success"));
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(busEvents(first.transcript), completeRun("0x28", "0x31"));
    EXPECT_EQ(warnings(first.transcript), completeRunWarnings());

    const auto back = cli::run(
        {.args = {"0x31", "0x28"}, .scenarioFile = "type4_sensor.json", .stateFile = state});
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_NE(back.out.find("Starting Command Mode.\r\nsuccess.\r\nWriting new I2C "
                            "Address.\r\nsuccess.\r\n"),
              std::string::npos)
        << back.out;
    // The first run left upper pin 0 driving low; this run's device reset
    // makes it an input, which reads high through the chip's pull-up.
    std::vector<std::string> released = {"upper0 high"};
    const std::vector<std::string> run = completeRun("0x31", "0x28");
    released.insert(released.end(), run.begin(), run.end());
    EXPECT_EQ(busEvents(back.transcript), released);
    std::remove(state.c_str());
}

TEST(AddressChange, ResponsesOtherThanSuccessAreReportedAndTheRunGoesOn) {
    struct Case {
        const char* scenario;
        const char* golden;
    };
    for (const Case& c :
         {Case{"stale_sensor.json", "stale"}, Case{"refusing_sensor.json", "refused"}}) {
        const auto result = cli::run({.args = {"0x28", "0x31"}, .scenarioFile = c.scenario});
        EXPECT_EQ(result.out, cli::golden(c.golden)) << c.scenario;
        EXPECT_EQ(result.exitCode, 0) << c.scenario;
        EXPECT_NE(result.transcript.find("write 0x80 ACK"), std::string::npos)
            << c.scenario << ": the leave command is still written";
    }
}

TEST(AddressChange, FailuresEndTheRunWithTheirReport) {
    struct Case {
        std::vector<std::string> args;
        const char* scenario;
        const char* report;  // the report, right after the line that precedes it
    };
    const std::vector<Case> cases = {
        {{"0x28", "0x31"},
         "no_sensor.json",
         "Starting Command Mode.\r\nmain:126:read_kelm(): status(0x2) != FT_OK\n"},
        {{"0x28", "0x31"},
         "command_write_fails.json",
         "Starting Command Mode.\r\nmain:111:write_kelm(): status(0x4) != FT_OK\n"},
        {{"0x80", "0x31"},
         "",
         "Starting Command Mode.\r\nmain:111:write_kelm(): status(0x6) != FT_OK\n"},
        {{"0x28", "0x31"},
         "open_fails.json",
         "ftHandle=0x0\nmain:187:main(): status(0x3) != FT_OK\n"},
        {{"0x28", "0x31"},
         "init_fails.json",
         "handle=0x100 status=0\nmain:191:main(): status(0x4) != FT_OK\n"},
    };
    for (const auto& c : cases) {
        const auto result =
            cli::run({.args = c.args, .scenarioFile = c.scenario, .countLoads = true});
        const std::string report = c.report;
        EXPECT_EQ(result.exitCode, 1) << c.scenario;
        ASSERT_GE(result.out.size(), report.size()) << c.scenario;
        EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report)
            << c.scenario << " printed:\n"
            << result.out;
        if (cli::countsLoads()) {
            EXPECT_EQ(result.loads, 2) << c.scenario;
            EXPECT_EQ(result.releases, 1) << c.scenario << ": the tool's own release is skipped";
        }
    }
}

// A driver that reports more than it may at every count: records filled
// beyond the room, bytes delivered and taken beyond what was asked or given,
// more devices and more waiting bytes than there are. The library takes what
// fits, so with a small excess the run is the ordinary one; with an excess
// beyond the 4096 bytes that the synchronisation can take in, it ends with
// the initialisation's report. Nothing touches memory it does not own: the
// sanitizer build's tool reports nothing on standard error.
TEST(AddressChange, DriverOverstatingEveryCountCompletesOrReports) {
    const auto small =
        cli::run({.args = {"0x28", "0x31"}, .scenarioFile = "overstating_driver.json"});
    EXPECT_EQ(small.out, cli::golden("success"));
    EXPECT_EQ(small.exitCode, 0);
    EXPECT_EQ(busEvents(small.transcript), completeRun("0x28", "0x31"));
    EXPECT_EQ(warnings(small.transcript), completeRunWarnings());

    const auto large =
        cli::run({.args = {"0x28", "0x31"},
                  .scenarioFile = "overstating_driver_beyond_the_scratch_buffer.json"});
    const std::string report = "handle=0x100 status=0\nmain:191:main(): status(0x5) != FT_OK\n";
    EXPECT_EQ(large.exitCode, 1);
    ASSERT_GE(large.out.size(), report.size());
    EXPECT_EQ(large.out.substr(large.out.size() - report.size()), report) << large.out;
    EXPECT_TRUE(warnings(large.transcript).empty()) << large.transcript;

    if (!cli::windowsTool()) {
        EXPECT_EQ(small.err, "");
        EXPECT_EQ(large.err, "");
    }
}

TEST(AddressChange, FailedCommandWriteLeavesTheSensorPowered) {
    const auto result =
        cli::run({.args = {"0x28", "0x31"}, .scenarioFile = "command_write_fails.json"});
    const auto events = busEvents(result.transcript);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "upper0 high");
}

TEST(AddressChange, NewAddressIsSentAsGiven) {
    for (const char* newAddress : {"0x28", "0xA8"}) {
        const auto result = cli::run({.args = {"0x28", newAddress}});
        EXPECT_EQ(result.exitCode, 0) << newAddress;
        const auto events = busEvents(result.transcript);
        ASSERT_GT(events.size(), 15u) << newAddress;
        EXPECT_EQ(events[15], std::string("write ") + newAddress + " ACK");
    }
}

}  // namespace
