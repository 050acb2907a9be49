// tavrel-i2c through the daemon tavrel-i2cd: the same command lines run in
// process and through a daemon started for them give the same output, exit
// code and bus events; --no-daemon and a socket that does not answer; a
// chip that the daemon holds, listed and reached; a setting that the
// daemon's channel has otherwise. Each daemon is started by the test and
// ended by its process id; neither path may cause a warning of the adapter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "i2c_tool_support.h"
#include "observer_text.h"

namespace {

using cli::i2c;
using nlohmann::json;

// The path is relative to the scenarios folder and serves both sides: runs in process get it as
// their scenario file, and busScenario reads the same file's text for the daemon. Both therefore
// start from the same chips and device memory, without which their results could not be compared.
constexpr const char* kBus = "tavrel-i2c/bus.json";

std::string busScenario() {
    return observer_text::fileText(cli::setting("TAVREL_CLI_DIR") + "/scenarios/" + kBus);
}

// Brings the daemon's transcript to the list form that cli::busEventsIn gives for a tool's own
// run, so that the two can be compared with EXPECT_EQ.
std::vector<std::string> daemonBusEvents(const i2cd_test::Daemon& daemon) {
    return observer_text::busEvents(observer_text::events(daemon.transcript()));
}

// A daemon of its own folder on the scenario of the tool's bus tests.
struct StartedDaemon {
    // The folder has to stay declared ahead of the daemon: members are initialized in the order of
    // their declaration, and the daemon's initializer reads the folder.
    std::string folder = i2cd_test::make_folder();
    std::unique_ptr<i2cd_test::Daemon> daemon = std::make_unique<i2cd_test::Daemon>(folder);

    // The scenario is set before the start. A constructor cannot use ASSERT_TRUE, which returns
    // from the function, so the outcome is kept in `started` and each test asserts it before it
    // sends a command.
    explicit StartedDaemon(const std::vector<std::string>& args = {}) {
        daemon->set_scenario(busScenario());
        started = daemon->start(args);
    }
    // The request carries the daemon's socket but names no scenario: the chips are on the daemon's
    // side. A test that wants the tool to open a chip itself has to set scenarioFile on the
    // returned request.
    cli::ToolRun run(std::vector<std::string> args) const {
        cli::ToolRun request = i2c(std::move(args));
        request.environment.push_back({"TAVREL_I2CD_SOCKET", daemon->socket()});
        return request;
    }
    bool started = false;
};

TEST(I2cToolDaemon, EachCommandGivesTheSameResultInProcessAndThroughTheDaemon) {
    const std::vector<std::string> quick = {"--off-ms", "1", "--window-ms", "1", "--store-ms", "1"};
    std::vector<std::string> setAddress = {"-y", "set-address", "0", "0x28", "0x31"};
    setAddress.insert(setAddress.end(), quick.begin(), quick.end());
    // Only equality between the two ways is checked, not a fixed output, so a line that fails is
    // as useful here as one that succeeds: its exit code and error text have to match too.
    const std::vector<std::vector<std::string>> lines = {
        {"list"},
        {"--json", "list"},
        {"detect", "-l"},
        {"detect", "-F", "VB000001"},
        {"-y", "detect", "0"},
        {"-y", "detect", "-r", "1", "0x40", "0x4f"},
        {"-y", "get", "0", "0x20", "0x02"},
        {"-y", "get", "VB000001", "0x48", "0x00", "w"},
        {"-y", "--json", "get", "0", "0x20", "0x00", "i", "6"},
        {"--rate", "400000", "-y", "get", "0", "0x20", "0x01"},
        {"-y", "set", "-r", "0", "0x20", "0x10", "0x55"},
        {"-y", "dump", "-r", "0-15", "0", "0x50"},
        {"-y", "transfer", "-v", "0", "w1@0x50", "0x01", "r3"},
        {"-y", "recover", "0"},
        setAddress,
        // Failures: an absent device, a missing message's acknowledge, no such bus or name.
        {"-y", "get", "0", "0x21"},
        {"-y", "transfer", "0", "w1@0x20", "0x00", "r1@0x22"},
        {"-y", "dump", "0", "0x21", "b"},
        {"-y", "get", "2", "0x20"},
        {"-y", "get", "VC000001", "0x20"},
    };
    // One daemon for each line: the lines that write, such as set and set-address, would otherwise
    // change what later lines read, and a shared transcript would mix the bus events of several
    // commands.
    std::vector<std::unique_ptr<StartedDaemon>> daemons;
    std::vector<cli::ToolRun> runs;
    for (const auto& line : lines) {
        daemons.push_back(std::make_unique<StartedDaemon>());
        ASSERT_TRUE(daemons.back()->started) << daemons.back()->daemon->log();
        runs.push_back(i2c(line, kBus));
        runs.push_back(daemons.back()->run(line));
    }
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < lines.size(); ++i) {
        i2cd_test::Daemon& daemon = *daemons[i]->daemon;
        // The daemon is ended before its transcript is read below, so the events compared are all
        // that it did for this line, including what it does while it stops.
        EXPECT_EQ(daemon.terminate(), 0) << daemon.log();
        const cli::ToolResult& here = results[2 * i];
        const cli::ToolResult& there = results[2 * i + 1];
        const std::string what = ::testing::PrintToString(lines[i]);
        EXPECT_EQ(there.exitCode, here.exitCode) << what << "\n" << there.err;
        EXPECT_EQ(there.out, here.out) << what;
        EXPECT_EQ(there.err, here.err) << what;
        // Equal output could still come from different traffic, so the starts, stops and bytes on
        // the bus are held equal as well.
        EXPECT_EQ(daemonBusEvents(daemon), cli::busEventsIn(here.transcript)) << what;
        EXPECT_EQ(cli::busEventsIn(there.transcript), std::vector<std::string>{})
            << what << ": the client itself put nothing on the bus";
        EXPECT_EQ(cli::warningsIn(here.transcript), std::vector<std::string>{}) << what;
        EXPECT_EQ(i2cd_test::warnings(daemon.transcript()), std::vector<std::string>{}) << what;
    }
}

TEST(I2cToolDaemon, NoDaemonOpensTheChipInThisProcessWhileTheDaemonRuns) {
    StartedDaemon started;
    ASSERT_TRUE(started.started) << started.daemon->log();
    cli::ToolRun request = started.run({"--no-daemon", "-y", "get", "0", "0x20", "0x00"});
    // Needed because run() names no scenario: with --no-daemon this process opens the chip itself
    // and has to find the same devices as the daemon.
    request.scenarioFile = kBus;
    const auto result = cli::run(request);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0x54\n");
    // Together with the empty event list of the daemon below, this shows which process did the
    // transfer; the printed value alone would be the same either way.
    EXPECT_NE(cli::busEventsIn(result.transcript), std::vector<std::string>{});
    EXPECT_EQ(cli::warningsIn(result.transcript), std::vector<std::string>{});
    EXPECT_EQ(started.daemon->terminate(), 0);
    EXPECT_EQ(daemonBusEvents(*started.daemon), std::vector<std::string>{});
    EXPECT_EQ(started.daemon->log().find("set up"), std::string::npos) << started.daemon->log();
}

// A socket file that nobody listens on: what a daemon that died leaves.
std::string deadSocket(const std::string& folder) {
    const std::string path = folder + "/dead.sock";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and the last byte is left out of the copy, so the path stays
    // terminated. It has to fit in sun_path, as a longer one would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file, but without a listen call a connection to it is refused. If
    // socket failed, fd is -1, bind fails too, and the caller gets an empty path.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor does not remove the file. The path therefore still exists, and a
    // client gets "Connection refused" rather than a missing file.
    close(fd);
    return bound ? path : "";
}

TEST(I2cToolDaemon, ASocketThatDoesNotAnswerFailsEveryCommandAndNeverOpensTheChipHere) {
    const std::string socket = deadSocket(i2cd_test::make_folder());
    ASSERT_NE(socket, "");
    struct Case {
        std::vector<std::string> args;
        // The name expected in the error text, kept apart from args because an option such as -y
        // may come first there.
        std::string command;
    };
    const std::vector<Case> cases = {
        {{"-y", "get", "0", "0x20", "0x00"}, "get"},
        {{"list"}, "list"},
        {{"detect", "-l"}, "detect"},
        {{"-y", "set-address", "0", "0x28", "0x31"}, "set-address"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        runs.push_back(i2c(c.args, kBus));
        runs.back().environment.push_back({"TAVREL_I2CD_SOCKET", socket});
    }
    // The same dead socket with --no-daemon has to work. This run has no entry in cases, so it
    // must stay the last one: the loop below stops before it, and results.back() picks it up.
    runs.push_back(i2c({"--no-daemon", "-y", "get", "0", "0x20", "0x00"}, kBus));
    runs.back().environment.push_back({"TAVREL_I2CD_SOCKET", socket});
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].command;
        EXPECT_EQ(results[i].out, "");
        EXPECT_EQ(results[i].err, "tavrel-i2c: " + cases[i].command +
                                      ": FT_DEVICE_NOT_OPENED: the daemon's socket " + socket +
                                      " does not answer (Connection refused); without the "
                                      "daemon: --no-daemon, or TAVREL_I2CD_SOCKET set to a path "
                                      "with no socket\n");
        // These runs do have a scenario, so a chip was there to open; the empty transcript shows
        // that the tool did not fall back to it.
        EXPECT_EQ(results[i].transcript, "") << cases[i].command;
    }
    const auto& bypass = results.back();
    EXPECT_EQ(bypass.exitCode, 0) << bypass.err;
    EXPECT_EQ(bypass.out, "0x54\n");
}

TEST(I2cToolDaemon, AChipThatTheDaemonHoldsIsListedWholeAndReachedByItsSerialNumber) {
    // The daemon is given only VA000001, so the list has one channel marked as the daemon's and
    // one, VB000001, that is not.
    StartedDaemon started({"--serial", "VA000001"});
    ASSERT_TRUE(started.started) << started.daemon->log();
    const auto results = cli::runAll(
        {started.run({"list"}), started.run({"--json", "list"}), started.run({"detect", "-l"}),
         started.run({"-y", "get", "VA000001", "0x20", "0x01"})},
        4);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    // The daemon's own driver list shows the chip it holds open, without its
    // location (the driver gives none for a chip open when it lists).
    EXPECT_EQ(results[0].out,
              "0   type 8  VA000001         loc 0x0    daemon,high-speed Virtual MPSSE channel\n"
              "1   type 6  VB000001         loc 0x21   high-speed       Virtual dual MPSSE A\n");
    const json list = json::parse(results[1].out);
    EXPECT_EQ(list["channels"][0]["daemon"], true);
    EXPECT_EQ(list["channels"][0]["open"], true);
    EXPECT_EQ(list["channels"][1]["daemon"], false);
    EXPECT_EQ(results[2].out,
              "i2c-0\ti2c       \tVA000001                        \tI2C adapter\n"
              "i2c-1\ti2c       \tVB000001                        \tI2C adapter\n");
    EXPECT_EQ(results[3].exitCode, 0) << results[3].err;
    EXPECT_EQ(results[3].out, "0x61\n");
    EXPECT_EQ(started.daemon->terminate(), 0);
    EXPECT_EQ(i2cd_test::warnings(started.daemon->transcript()), std::vector<std::string>{});
}

TEST(I2cToolDaemon, ARateOtherThanTheDaemonsChannelHasIsRefusedAndNoRateTakesTheChannels) {
    StartedDaemon started({"--serial", "VA000001", "--rate", "400000"});
    ASSERT_TRUE(started.started) << started.daemon->log();
    // Both clients meet a channel already running at 400000 Hz. The one asking for 100000 Hz is
    // refused, while the one without --rate accepts the rate it finds and reads 0x61.
    const auto results =
        cli::runAll({started.run({"--rate", "100000", "-y", "get", "0", "0x20", "0x01"}),
                     started.run({"-y", "get", "0", "0x20", "0x01"})},
                    2);
    EXPECT_EQ(results[0].exitCode, 1);
    EXPECT_EQ(results[0].err,
              "tavrel-i2c: get: cannot open bus 0 (VA000001) through the daemon tavrel-i2cd: "
              "FT_DEVICE_NOT_OPENED: channel VA000001 is set up for its other clients: the "
              "channel runs at 400000 Hz, this client asks for 100000 Hz\n");
    EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
    EXPECT_EQ(results[1].out, "0x61\n");
    EXPECT_EQ(started.daemon->terminate(), 0);
    // The refused client must not have disturbed the channel either: no warning may come from the
    // adapter.
    EXPECT_EQ(i2cd_test::warnings(started.daemon->transcript()), std::vector<std::string>{});
}

}  // namespace
