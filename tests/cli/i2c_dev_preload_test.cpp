// Programs that were never written for this library, run unchanged on the
// channels' /dev/i2c-N through the i2c-dev preload: i2c-tools, a script on
// smbus2, a program on libi2c, and a program of hostile calls. Each must see
// what it would see on a kernel adapter, the bus must get exactly what it
// asked for (no warning of the adapter, the timing check included), and the
// bus must be left free.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i2c_tool_support.h"

namespace {

constexpr const char* kScenario = "i2c_dev_buses.json";

cli::ToolRun program(const std::string& path, std::vector<std::string> args) {
    cli::ToolRun run;
    run.tool = cli::Tool::Program;
    run.program = path;
    run.args = std::move(args);
    run.scenarioFile = kScenario;
    run.environment = {{"LD_PRELOAD", cli::setting("TAVREL_I2C_DEV_PRELOAD")}};
    return run;
}

std::string golden(const std::string& name) {
    return cli::golden("i2c-dev/" + name);
}

void expectCleanBus(const cli::ToolResult& result) {
    EXPECT_EQ(cli::warningsIn(result.transcript), std::vector<std::string>{});
    EXPECT_TRUE(cli::busLeftFree(result.transcript)) << result.transcript;
}

bool installed(const std::string& path) {
    return std::filesystem::exists(path);
}

struct ToolCase {
    std::vector<std::string> command;  // the program under /usr/sbin, then its arguments
    std::string out;
    int exitCode = 0;
};

TEST(I2cDevPreload, I2cToolsSeeEveryChannelAsAKernelAdapter) {
    if (!installed("/usr/sbin/i2cdetect")) GTEST_SKIP() << "i2c-tools is not installed";
    const std::string dumpB = golden("dump_b");
    const std::vector<ToolCase> cases = {
        {{"i2cdetect", "-l"}, "i2c-0\ti2c       \tVA000001                        \tI2C adapter\n"},
        {{"i2cdetect", "-F", "0"}, golden("functionalities")},
        {{"i2cdetect", "-y", "0"}, golden("detect")},
        // A bus given by its name: the channel's serial number.
        {{"i2cdetect", "-y", "-r", "VA000001", "0x10", "0x11"},
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
         "00:                                                 \n"
         "10: 10 11                                           \n"
         "20:                                                 \n"
         "30:                                                 \n"
         "40:                                                 \n"
         "50:                                                 \n"
         "60:                                                 \n"
         "70:                                                 \n"},
        {{"i2cget", "-y", "0", "0x50", "0x01"}, "0x11\n"},
        {{"i2cget", "-y", "0", "0x50"}, "0x00\n"},
        {{"i2cget", "-y", "0", "0x50", "0x02", "c"}, "0x22\n"},
        {{"i2cget", "-y", "0", "0x11", "0x02", "w"}, "0x1234\n"},
        {{"i2cget", "-y", "0", "0x10", "0x01", "bp"}, "0xa5\n"},
        {{"i2cget", "-y", "0", "0x10", "0x00", "wp"}, "Error: Read failed\n", 2},
        {{"i2cget", "-y", "0", "0x11", "0x20", "s"}, "0x01 0x02 0x03\n"},
        {{"i2cget", "-y", "0", "0x50", "0x00", "i", "3"}, "0x00 0x11 0x22\n"},
        {{"i2cget", "-y", "0", "0x33", "0x00"}, "Error: Read failed\n", 2},
        {{"i2cset", "-y", "-r", "0", "0x50", "0x10", "0x77"},
         "Value 0x77 written, readback matched\n"},
        {{"i2cdump", "-y", "0", "0x50", "b"}, dumpB},
        {{"i2cdump", "-y", "0", "0x11", "w"}, golden("dump_w")},
        {{"i2cdump", "-y", "0", "0x50", "i"}, dumpB},
        {{"i2cdump", "-y", "0", "0x11", "s", "0x20"},
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00: 01 02 03                                           ???\n"},
        // A block read whose length the device sends: its count comes first.
        {{"i2ctransfer", "-y", "0", "w1@0x11", "0x20", "r?"}, "0x03 0x01 0x02 0x03\n"},
        {{"i2ctransfer", "-y", "0", "w1@0x50", "0x00", "r4"}, "0x00 0x11 0x22 0x33\n"},
    };
    std::vector<cli::ToolRun> runs;
    for (const ToolCase& c : cases) {
        runs.push_back(program("/usr/sbin/" + c.command[0],
                               std::vector<std::string>(c.command.begin() + 1, c.command.end())));
    }
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string line;
        for (const auto& word : cases[i].command)
            line += word + " ";
        SCOPED_TRACE(line);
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
    const auto result = cli::run(program(
        "/usr/bin/python3", {cli::setting("TAVREL_CLI_DIR") + "/preload/smbus2_methods.py", "0"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "read_byte_data 0x11\n"
              "read_byte after write 0x5a\n"
              "read_byte 0x22\n"
              "read_word_data 0x1234\n"
              "word after write 0xbeef\n"
              "process_call 0x2345\n"
              "read_block_data [1, 2, 3]\n"
              "block after write [9, 8, 7]\n"
              "block_process_call [2, 1]\n"
              "read_i2c_block_data [1, 2, 3, 4]\n"
              "write_quick done\n"
              "i2c_rdwr [0, 17, 34, 51]\n"
              "read_byte_data with pec 0xa5\n"
              "absent device ENXIO\n");
    expectCleanBus(result);
}

TEST(I2cDevPreload, ALibi2cProgramReadsAndWrites) {
    const std::string client = cli::setting("TAVREL_LIBI2C_CLIENT");
    if (client == "none") GTEST_SKIP() << "libi2c-dev was not found when the tests were built";
    const auto result = cli::run(program(client, {"0"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "functions 0xfff8009\n"
              "read byte data 34\n"
              "write byte data 0\n"
              "read back 153\n"
              "i2c block read 32: 00 11 22 33\n"
              "read word data 0x1234\n"
              "block read 3: 1 2 3\n"
              "absent -6\n");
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
        run.scenarioFile = kScenario;
        run.environment = {{"TAVREL_I2C_DEV_DIR", dev.string()}};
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
