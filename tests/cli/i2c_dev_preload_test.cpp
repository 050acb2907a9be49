// Programs that were never written for this library, run unchanged on the
// channels' /dev/i2c-N through the i2c-dev preload: i2c-tools, a script on
// smbus2, a program on libi2c, and a program of hostile calls. Each must see
// what it would see on a kernel adapter, the bus must get exactly what it
// asked for (no warning of the adapter, the timing check included), and the
// bus must be left free. Here each program opens the channel in its own
// process; i2c_dev_daemon_test.cpp runs them through the daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i2c_dev_cases.h"
#include "i2c_tool_support.h"

namespace {

using i2c_dev::installed;
using i2c_dev::program;

void expectCleanBus(const cli::ToolResult& result) {
    EXPECT_EQ(cli::warningsIn(result.transcript), std::vector<std::string>{});
    EXPECT_TRUE(cli::busLeftFree(result.transcript)) << result.transcript;
}

TEST(I2cDevPreload, I2cToolsSeeEveryChannelAsAKernelAdapter) {
    if (!installed("/usr/sbin/i2cdetect")) GTEST_SKIP() << "i2c-tools is not installed";
    const std::vector<i2c_dev::ToolCase> cases = i2c_dev::i2cToolsCases();
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases)
        runs.push_back(i2c_dev::i2cToolsRun(c));
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i2c_dev::commandLine(cases[i]));
        // i2c-tools write their errors on standard error.
        const std::string& shown = cases[i].exitCode == 0 ? results[i].out : results[i].err;
        EXPECT_EQ(shown, cases[i].out) << results[i].err;
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode);
        expectCleanBus(results[i]);
    }
}

TEST(I2cDevPreload, Smbus2MethodsAndI2cRdwrRunUnchanged) {
    if (!installed("/usr/lib/python3/dist-packages/smbus2"))
        GTEST_SKIP() << "python3-smbus2 is not installed";
    const auto result = cli::run(i2c_dev::smbus2Run());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, i2c_dev::kSmbus2Output);
    expectCleanBus(result);
}

TEST(I2cDevPreload, ALibi2cProgramReadsAndWrites) {
    if (i2c_dev::libi2cClient() == "none")
        GTEST_SKIP() << "libi2c-dev was not found when the tests were built";
    const auto result = cli::run(i2c_dev::libi2cRun());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, i2c_dev::kLibi2cOutput);
    expectCleanBus(result);
}

TEST(I2cDevPreload, HostileCallsAreRefusedAsTheKernelRefusesThemAndNothingReachesTheBus) {
    const auto result = cli::run(program(cli::setting("TAVREL_I2C_DEV_HOSTILE"), {"0"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "slave 0x80 -1 EINVAL\n"
              "slave_force 0x7f 0 0\n"
              "funcs to nothing -1 EFAULT\n"
              "unknown request -1 ENOTTY\n"
              "rdwr 43 messages -1 EINVAL\n"
              "rdwr 0 messages -1 EINVAL\n"
              "rdwr 8193 bytes -1 EINVAL\n"
              "rdwr buffer nothing -1 EFAULT\n"
              "rdwr messages nothing -1 EFAULT\n"
              "rdwr argument nothing -1 EFAULT\n"
              "rdwr recv_len short -1 EINVAL\n"
              "rdwr ten-bit -1 EAFNOSUPPORT\n"
              "smbus no data -1 EINVAL\n"
              "smbus data nothing -1 EFAULT\n"
              "smbus size 99 -1 EINVAL\n"
              "smbus direction 2 -1 EINVAL\n"
              "smbus argument nothing -1 EFAULT\n"
              "read to nothing -1 EFAULT\n"
              "write from nothing -1 EFAULT\n"
              "tenbit on 0 0\n"
              "slave 0x3ff 0 0\n"
              "slave 0x400 -1 EINVAL\n"
              "smbus ten-bit -1 EAFNOSUPPORT\n"
              "read ten-bit -1 EAFNOSUPPORT\n"
              "read on a copy -1 EBADF\n"
              "write on a copy -1 EBADF\n"
              "ioctl on a copy -1 EBADF\n"
              "close the copy 0 0\n"
              "close 0 0\n");
    EXPECT_EQ(cli::busEventsIn(result.transcript), std::vector<std::string>{})
        << "a refused call put bytes on the bus";
    EXPECT_EQ(cli::warningsIn(result.transcript), std::vector<std::string>{});
}

TEST(I2cDevPreload, OtherFilesAndProgramsWithoutTheBusesPassThroughUntouched) {
    // A program that opens no /dev/i2c-N: the same output with the preload.
    const auto plain = cli::run(program("/bin/cat", {"/proc/self/cmdline"}));
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, std::string("/bin/cat\0/proc/self/cmdline\0", 28));
    // A bus number past the channels is no file at all.
    const auto absent = cli::run(program("/bin/sh", {"-c", "test -e /dev/i2c-1 || echo absent"}));
    EXPECT_EQ(absent.out, "absent\n");
    EXPECT_EQ(absent.transcript, "");
}

TEST(I2cDevPreload, BusesStartAboveTheKernelsAdaptersAndNeverTakeTheirNumbers) {
    if (!installed("/usr/sbin/i2cdetect")) GTEST_SKIP() << "i2c-tools is not installed";
    // A /dev with kernel adapters 0 and 3, as the numbering sees it.
    char pattern[] = "/tmp/tavrel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dev = pattern;
    for (const char* name : {"i2c-0", "i2c-3"})
        std::ofstream(dev / name) << "";
    const auto on = [&](std::vector<std::string> command,
                        std::vector<std::pair<std::string, std::string>> more = {}) {
        cli::ToolRun run = program("/usr/sbin/" + command[0],
                                   std::vector<std::string>(command.begin() + 1, command.end()));
        run.environment.push_back({"TAVREL_I2C_DEV_DIR", dev.string()});
        for (auto& variable : more)
            run.environment.push_back(variable);
        return run;
    };
    const auto results =
        cli::runAll({on({"i2cdetect", "-l"}), on({"i2cget", "-y", "4", "0x50", "0x01"}),
                     on({"i2cget", "-y", "0", "0x50", "0x01"}),
                     on({"i2cget", "-y", "5", "0x50", "0x01"}, {{"TAVREL_I2C_FIRST_BUS", "5"}}),
                     // Moved onto a kernel adapter's number, the channel has no file there.
                     on({"i2cget", "-y", "3", "0x50", "0x01"}, {{"TAVREL_I2C_FIRST_BUS", "3"}})},
                    5);
    EXPECT_EQ(results[0].out, "i2c-4\ti2c       \tVA000001                        \tI2C adapter\n");
    EXPECT_EQ(results[1].out, "0x11\n");
    EXPECT_EQ(results[2].exitCode, 1);
    EXPECT_NE(results[2].err.find("Could not open file `/dev/i2c-0'"), std::string::npos)
        << results[2].err;
    EXPECT_EQ(results[3].out, "0x11\n");
    EXPECT_EQ(results[4].exitCode, 1);
    EXPECT_EQ(results[4].transcript, "");
    for (const auto& result : results)
        expectCleanBus(result);
    std::filesystem::remove_all(dev);
}

// tavrel-i2c exec runs a program with the preload, and its buses are those
// that tavrel-i2c itself numbers.
TEST(I2cDevPreload, ExecRunsAProgramOnTheSameBusesThatTavrelI2cNumbers) {
    if (!installed("/usr/sbin/i2cdetect")) GTEST_SKIP() << "i2c-tools is not installed";
    char pattern[] = "/tmp/tavrel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dev = pattern;
    std::ofstream(dev / "i2c-3") << "";
    const auto tool = [&](std::vector<std::string> args) {
        cli::ToolRun run;
        run.tool = cli::Tool::I2c;
        run.args = std::move(args);
        run.scenarioFile = i2c_dev::kScenario;
        run.environment = {{"TAVREL_I2C_DEV_DIR", dev.string()},
                           {"TAVREL_I2CD_SOCKET", "/nonexistent/i2cd.sock"}};
        return run;
    };
    const auto results = cli::runAll(
        {tool({"detect", "-l"}), tool({"exec", "--", "/usr/sbin/i2cdetect", "-l"}),
         tool({"exec", "--first-bus", "7", "--", "/usr/sbin/i2cget", "-y", "7", "0x50", "0x01"}),
         tool({"exec", "--first-bus", "3", "--", "/usr/sbin/i2cdetect", "-l"}), tool({"exec"}),
         tool({"exec", "--first-bus", "x", "--", "/bin/true"}),
         tool({"exec", "--", "/nonexistent/program"})},
        7);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, "i2c-4\ti2c       \tVA000001                        \tI2C adapter\n");
    EXPECT_EQ(results[1].out, results[0].out) << results[1].err;
    EXPECT_EQ(results[1].exitCode, 0);
    EXPECT_EQ(results[2].out, "0x11\n") << results[2].err;
    EXPECT_EQ(results[2].exitCode, 0);
    // A first bus that puts a channel on a kernel adapter's number is refused.
    EXPECT_EQ(results[3].exitCode, 2);
    EXPECT_NE(results[3].err.find("bus 3 is a kernel adapter's /dev/i2c-3"), std::string::npos)
        << results[3].err;
    EXPECT_EQ(results[3].out, "");
    for (size_t i : {4u, 5u}) {
        EXPECT_EQ(results[i].exitCode, 2) << i;
        EXPECT_NE(results[i].err.find("Try 'tavrel-i2c --help'"), std::string::npos) << i;
    }
    EXPECT_EQ(results[6].exitCode, 127);
    EXPECT_NE(results[6].err.find("cannot run /nonexistent/program"), std::string::npos);
    for (const auto& result : results)
        expectCleanBus(result);
    std::filesystem::remove_all(dev);
}

}  // namespace
