// The i2c-dev preload through the daemon tavrel-i2cd: programs that were
// never written for this library, run unchanged while a daemon that the test
// started holds the chip. Each must print what it prints with the channel in
// its own process, and the daemon must put exactly the same events on the bus
// as that program did alone, with no warning of the adapter; the program's
// own process puts nothing on the bus. Every daemon is ended by its process id.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon_harness.h"
#include "i2c_dev_cases.h"
#include "i2c_tool_support.h"
#include "observer_text.h"

namespace {

namespace fs = std::filesystem;

std::string scenarioText() {
    return observer_text::fileText(cli::setting("TAVREL_CLI_DIR") + "/scenarios/" +
                                   i2c_dev::kScenario);
}

// The daemon's transcript as a run's: its events without the times.
std::string eventsOf(const std::string& transcript) {
    std::string text;
    for (const auto& event : observer_text::events(transcript))
        text += event + "\n";
    return text;
}

// A daemon of a test's own on the scenario, in a folder of its own.
struct StartedDaemon {
    std::string folder = i2cd_test::make_folder();
    std::unique_ptr<i2cd_test::Daemon> daemon;

    explicit StartedDaemon(const std::string& name = "daemon", const std::string& socket = "") {
        daemon = std::make_unique<i2cd_test::Daemon>(folder, name, socket);
        daemon->set_scenario(scenarioText());
    }
    ~StartedDaemon() {
        daemon.reset();  // kills it by its id if it still runs
        fs::remove_all(folder);
    }
    StartedDaemon(const StartedDaemon&) = delete;
    StartedDaemon& operator=(const StartedDaemon&) = delete;
};

// A program's run in process and through a daemon that serves it alone.
struct BothWays {
    cli::ToolResult alone;
    cli::ToolResult client;        // the run through the daemon, from the program's side
    std::string daemonTranscript;  // the daemon's bus, without times
    std::string daemonLog;
    bool started = false;
    int daemonExit = -1;
};

BothWays runBothWays(const std::function<cli::ToolRun(const std::string& socket)>& make) {
    BothWays both;
    both.alone = cli::run(make(""));
    StartedDaemon d;
    both.started = d.daemon->start();
    if (!both.started) return both;
    both.client = cli::run(make(d.daemon->socket()));
    both.daemonExit = d.daemon->terminate();
    both.daemonTranscript = eventsOf(d.daemon->transcript());
    both.daemonLog = d.daemon->log();
    return both;
}

// Runs `jobs` on `threads` threads.
void inParallel(size_t jobs, unsigned threads, const std::function<void(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < jobs; i = next++)
                job(i);
        });
    }
    for (auto& worker : workers)
        worker.join();
}

// The same output, and the same bus events from the daemon as from the
// program alone; nothing on the bus from the program's own process.
void expectSameThroughTheDaemon(const BothWays& both) {
    ASSERT_TRUE(both.started) << "the daemon did not start";
    EXPECT_EQ(both.client.out, both.alone.out);
    EXPECT_EQ(both.client.err, both.alone.err);
    EXPECT_EQ(both.client.exitCode, both.alone.exitCode);
    EXPECT_EQ(cli::busEventsIn(both.client.transcript), std::vector<std::string>{})
        << "the program opened the chip itself";
    EXPECT_EQ(cli::busEventsIn(both.daemonTranscript), cli::busEventsIn(both.alone.transcript));
    EXPECT_EQ(cli::warningsIn(both.daemonTranscript), std::vector<std::string>{});
    EXPECT_EQ(cli::warningsIn(both.client.transcript), std::vector<std::string>{});
    EXPECT_TRUE(cli::busLeftFree(both.daemonTranscript));
    EXPECT_EQ(both.daemonExit, 0) << both.daemonLog;
}

TEST(I2cDevThroughDaemon, I2cToolsPrintAndSendTheSameAsWithTheChipInTheirProcess) {
    if (!i2c_dev::installed("/usr/sbin/i2cdetect")) GTEST_SKIP() << "i2c-tools is not installed";
    const std::vector<i2c_dev::ToolCase> cases = i2c_dev::i2cToolsCases();
    std::vector<BothWays> results(cases.size());
    inParallel(cases.size(), 6, [&](size_t i) {
        results[i] = runBothWays(
            [&](const std::string& socket) { return i2c_dev::i2cToolsRun(cases[i], socket); });
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i2c_dev::commandLine(cases[i]));
        const std::string& shown =
            cases[i].exitCode == 0 ? results[i].client.out : results[i].client.err;
        EXPECT_EQ(shown, cases[i].out) << results[i].client.err;
        expectSameThroughTheDaemon(results[i]);
    }
}

TEST(I2cDevThroughDaemon, Smbus2Libi2cAndHostileCallsGiveTheSameResults) {
    struct Program {
        const char* name;
        bool present;
        std::function<cli::ToolRun(const std::string&)> make;
        std::string out;
    };
    const std::string hostile = cli::setting("TAVREL_I2C_DEV_HOSTILE");
    const std::vector<Program> programs = {
        {"smbus2", i2c_dev::installed("/usr/lib/python3/dist-packages/smbus2"),
         [](const std::string& socket) { return i2c_dev::smbus2Run(socket); },
         i2c_dev::kSmbus2Output},
        {"libi2c", i2c_dev::libi2cClient() != "none",
         [](const std::string& socket) { return i2c_dev::libi2cRun(socket); },
         i2c_dev::kLibi2cOutput},
        // Its refusals are the preload's own: the same errors, nothing sent.
        {"hostile calls", true,
         [&](const std::string& socket) { return i2c_dev::program(hostile, {"0"}, socket); }, ""},
    };
    std::vector<BothWays> results(programs.size());
    inParallel(programs.size(), 3, [&](size_t i) {
        if (programs[i].present) results[i] = runBothWays(programs[i].make);
    });
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(programs[i].name);
        if (!programs[i].present) continue;
        if (!programs[i].out.empty()) {
            EXPECT_EQ(results[i].client.out, programs[i].out);
        }
        EXPECT_EQ(results[i].client.err, "");
        EXPECT_EQ(results[i].client.exitCode, 0);
        expectSameThroughTheDaemon(results[i]);
    }
    EXPECT_EQ(cli::busEventsIn(results[2].daemonTranscript), std::vector<std::string>{});
    EXPECT_NE(results[2].client.out.find("close 0 0"), std::string::npos) << results[2].client.out;
}

// Two programs hold one bus open together, which one process per chip would
// not allow them without the daemon: every transaction of each is carried
// whole, none split by the other's.
TEST(I2cDevThroughDaemon, TwoProgramsShareOneBusAndNeitherSplitsTheOthersTransactions) {
    if (!i2c_dev::installed("/usr/lib/python3/dist-packages/smbus2"))
        GTEST_SKIP() << "python3-smbus2 is not installed";
    StartedDaemon d;
    ASSERT_TRUE(d.daemon->start());
    const std::string script = cli::setting("TAVREL_CLI_DIR") + "/preload/smbus2_shared.py";
    const std::string first = d.folder + "/first.open";
    const std::string second = d.folder + "/second.open";
    constexpr int kRounds = 150;
    const auto results =
        cli::runAll({i2c_dev::program("/usr/bin/python3",
                                      {script, "0", "0x80", first, second, std::to_string(kRounds)},
                                      d.daemon->socket()),
                     i2c_dev::program("/usr/bin/python3",
                                      {script, "0", "0xC0", second, first, std::to_string(kRounds)},
                                      d.daemon->socket())},
                    2);
    for (const auto& result : results) {
        EXPECT_EQ(result.out, "rounds " + std::to_string(kRounds) + " right\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(cli::busEventsIn(result.transcript), std::vector<std::string>{});
    }
    EXPECT_EQ(d.daemon->terminate(), 0) << d.daemon->log();
    const std::string transcript = eventsOf(d.daemon->transcript());
    EXPECT_EQ(cli::warningsIn(transcript), std::vector<std::string>{});
    EXPECT_TRUE(cli::busLeftFree(transcript));
    // Each round is two transactions (the block write, the write and read).
    size_t starts = 0;
    for (const auto& event : cli::busEventsIn(transcript))
        starts += event == "start" ? 1 : 0;
    EXPECT_GE(starts, 2u * 2 * kRounds);
}

// A child of fork() goes on with its parent's open file: through the daemon
// it connects anew, so that neither takes the other's replies, and both are
// served; with the chip in the parent's process the child's calls fail with
// EBUSY (the chip is the parent's), and the parent goes on.
TEST(I2cDevThroughDaemon, AChildOfForkIsServedThroughTheDaemonAndRefusedTheParentsChip) {
    if (!i2c_dev::installed("/usr/lib/python3/dist-packages/smbus2"))
        GTEST_SKIP() << "python3-smbus2 is not installed";
    const std::string script = cli::setting("TAVREL_CLI_DIR") + "/preload/smbus2_fork.py";
    const auto fork = [&](const std::string& socket) {
        return i2c_dev::program("/usr/bin/python3", {script, "0", "100"}, socket);
    };
    StartedDaemon d;
    ASSERT_TRUE(d.daemon->start());
    const auto results = cli::runAll({fork(d.daemon->socket()), fork("")}, 2);
    EXPECT_EQ(results[0].out, "before fork 0x11\nchild right\nparent right\n");
    EXPECT_EQ(results[1].out, "before fork 0x11\nchild EBUSY\nparent right\n");
    for (const auto& result : results) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(cli::warningsIn(result.transcript), std::vector<std::string>{});
        EXPECT_TRUE(cli::busLeftFree(result.transcript));
    }
    EXPECT_EQ(cli::busEventsIn(results[0].transcript), std::vector<std::string>{});
    EXPECT_EQ(d.daemon->terminate(), 0) << d.daemon->log();
    const std::string transcript = eventsOf(d.daemon->transcript());
    EXPECT_EQ(cli::warningsIn(transcript), std::vector<std::string>{});
    EXPECT_TRUE(cli::busLeftFree(transcript));
}

// The program's bus numbers name its chips, whatever numbering the daemon's
// environment gives them: the daemon is asked for the chip by serial number.
TEST(I2cDevThroughDaemon, TheProgramsBusNumberReachesTheSameChipWhateverTheDaemonNumbers) {
    if (!i2c_dev::installed("/usr/sbin/i2cget")) GTEST_SKIP() << "i2c-tools is not installed";
    StartedDaemon d;
    ASSERT_TRUE(d.daemon->start());
    cli::ToolRun run =
        i2c_dev::program("/usr/sbin/i2cget", {"-y", "5", "0x50", "0x01"}, d.daemon->socket());
    run.environment.push_back({"TAVREL_I2C_FIRST_BUS", "5"});
    const auto result = cli::run(run);
    EXPECT_EQ(result.out, "0x11\n") << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(cli::busEventsIn(result.transcript), std::vector<std::string>{});
    EXPECT_EQ(d.daemon->terminate(), 0) << d.daemon->log();
    EXPECT_EQ(cli::busEventsIn(eventsOf(d.daemon->transcript())),
              (std::vector<std::string>{"start", "addr 0x50 W ACK", "write 0x01 ACK", "restart",
                                        "addr 0x50 R ACK", "read 0x11 NACK", "stop"}));
}

// Waits until `path` exists, or 20 s.
bool appears(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A daemon that goes away under an open file fails the call in hand with the
// table's EIO, never a result of nothing; the next call reaches the daemon
// that took its place. A socket that no daemon answers is an error to open,
// never a silent open of the chip in the program's process.
TEST(I2cDevThroughDaemon, ADaemonGoneFailsTheCallInHandAndTheNextCallReconnects) {
    if (!i2c_dev::installed("/usr/lib/python3/dist-packages/smbus2"))
        GTEST_SKIP() << "python3-smbus2 is not installed";
    StartedDaemon d("first");
    ASSERT_TRUE(d.daemon->start());
    const std::string ready = d.folder + "/ready";
    const std::string go = d.folder + "/go";
    const std::string out = d.folder + "/client.out";
    const std::string err = d.folder + "/client.err";
    const pid_t client = i2cd_test::spawn(
        {"/usr/bin/python3", cli::setting("TAVREL_CLI_DIR") + "/preload/smbus2_daemon_restart.py",
         "0", ready, go},
        {"LD_PRELOAD=" + cli::setting("TAVREL_I2C_DEV_PRELOAD"),
         "LD_LIBRARY_PATH=" + cli::setting("TAVREL_ADAPTER_DIR"),
         "VD2XX_SCENARIO=" + d.folder + "/scenario.json",
         "VD2XX_TRANSCRIPT=" + d.folder + "/client", "TAVREL_I2CD_SOCKET=" + d.daemon->socket()},
        out, err);
    ASSERT_TRUE(appears(ready)) << i2cd_test::read_file(err);
    d.daemon->kill_hard();
    i2cd_test::Daemon second(d.folder, "second", d.daemon->socket());
    second.set_scenario(scenarioText());
    ASSERT_TRUE(second.start());
    i2cd_test::write_file(go, "");
    EXPECT_EQ(i2cd_test::wait_for(client), 0) << i2cd_test::read_file(err);
    EXPECT_EQ(i2cd_test::read_file(out), "first 0x11\ndaemon gone EIO\nnext 0x11\n");
    EXPECT_EQ(i2cd_test::read_file(err), "");
    EXPECT_EQ(second.terminate(), 0) << second.log();
    const std::string transcript = eventsOf(second.transcript());
    EXPECT_EQ(cli::warningsIn(transcript), std::vector<std::string>{});
    EXPECT_NE(cli::busEventsIn(transcript), std::vector<std::string>{});
    EXPECT_EQ(cli::busEventsIn(eventsOf(i2cd_test::read_file(d.folder + "/client"))),
              std::vector<std::string>{});

    if (!i2c_dev::installed("/usr/sbin/i2cget")) return;
    // A socket file that nobody listens on.
    const std::string stale = d.folder + "/stale.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listener);
    const auto refused =
        cli::run(i2c_dev::program("/usr/sbin/i2cget", {"-y", "0", "0x50", "0x01"}, stale));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Could not open file `/dev/i2c-0'"), std::string::npos)
        << refused.err;
    EXPECT_EQ(cli::busEventsIn(refused.transcript), std::vector<std::string>{});
}

}  // namespace
