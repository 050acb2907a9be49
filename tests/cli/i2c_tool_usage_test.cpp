// tavrel-i2c's command line: every refusal is exit code 2 with nothing sent
// and no driver needed; help and version need none either; without -y and
// without a terminal a bus command refuses; a missing driver is named.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "i2c_tool_support.h"

namespace {

using cli::Driver;

TEST(I2cToolUsage, RefusedCommandLinesExitTwoWithoutTheDriver) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"scan"}, "unknown command 'scan'"},
        {{"--frobnicate", "list"}, "unknown option --frobnicate"},
        {{"list", "-x"}, "unknown option -x"},
        {{"list", "-c"}, "option -c needs a value"},
        {{"list", "--json=yes"}, "unknown option --json=yes"},
        {{"list", "extra"}, "list takes no arguments"},
        {{"-c", "1", "-s", "VA000001", "list"},
         "choose the channel either by index (-c) or by serial number (-s)"},
        {{"-c", "one", "list"}, "option --channel 'one' must be a number"},
        {{"--rate", "999", "list"}, "option --rate '999' must be a number from 1000 to 1000000"},
        {{"--rate=1000001", "list"}, "option --rate '1000001' must be a number from 1000"},
        {{"-s", "0123456789abcdef", "list"}, "a serial number has 1 to 15 characters"},
        {{"get", "-q", "0x50"}, "option -q belongs to detect, not to get"},
        {{"detect", "--power-pin", "1"},
         "option --power-pin belongs to set-address, not to detect"},
        {{"detect", "-q", "-r"}, "detect takes -q or -r, not both"},
        {{"detect", "0x10"}, "detect takes no range or both FIRST and LAST"},
        {{"detect", "0x30", "0x20"}, "FIRST 0x30 is above LAST 0x20"},
        {{"detect", "0x03", "0x77"}, "FIRST 0x03 is reserved: use 0x08 to 0x77, or -a"},
        {{"-a", "detect", "0x00", "0x80"}, "LAST '0x80' is not a 7-bit address"},
        {{"get"}, "get takes ADDRESS [REGISTER [b|w]]"},
        {{"get", "0x50", "0", "b", "1"}, "get takes ADDRESS [REGISTER [b|w]]"},
        {{"get", "0x80"}, "address '0x80' is not a 7-bit address"},
        {{"get", "0x78"}, "address 0x78 is reserved"},
        {{"get", "050"}, "address '050' is not a 7-bit address"},  // no octal
        {{"get", "0x50", "0x100"}, "register '0x100' is not a number from 0 to 0xff"},
        {{"get", "0x50", "0", "q"}, "mode 'q' is neither b (byte) nor w (word)"},
        {{"set", "0x50", "0x10"}, "set takes ADDRESS REGISTER VALUE [b|w]"},
        {{"set", "0x50", "0x10", "0x100"}, "value '0x100' is not a number from 0 to 0xff"},
        {{"set", "0x50", "0x10", "0x10000", "w"},
         "value '0x10000' is not a number from 0 to 0xffff"},
        {{"dump"}, "dump takes ADDRESS [b|w]"},
        {{"dump", "0x50", "i"}, "mode 'i' is neither b (byte) nor w (word)"},
        {{"transfer"}, "transfer needs at least one message"},
        {{"transfer", "r2"}, "message 'r2': the first message needs an address"},
        {{"transfer", "x2@0x50"}, "'x2@0x50' is not a message"},
        {{"transfer", "r0@0x50"}, "message 'r0@0x50': a read needs 1 byte or more"},
        {{"transfer", "w65536@0x50"}, "message 'w65536@0x50': the length must be 0 to 65535"},
        {{"transfer", "w2@0x50", "0x01"}, "message 'w2@0x50' has 1 of its 2 data bytes"},
        {{"transfer", "w1@0x50", "0x1ff"}, "data byte '0x1ff' is not a number from 0 to 0xff"},
        {{"transfer", "r1@0x07"}, "message 'r1@0x07': the message's address 0x07 is reserved"},
        {{"set-address", "0x28"}, "set-address takes CURRENT NEW"},
        {{"set-address", "0x28", "O31"}, "NEW 'O31' is not a 7-bit address"},  // the letter O
        {{"set-address", "0x28", "0x78"}, "NEW 0x78 is reserved"},
        {{"set-address", "0x28", "-1"}, "unknown option -1"},
        {{"set-address", "0x28", "0x31zz"}, "NEW '0x31zz' is not a 7-bit address"},
        {{"set-address", "0x28", " 0x31"}, "NEW ' 0x31' is not a 7-bit address"},
        {{"set-address", "0x28", "061"}, "NEW '061' is not a 7-bit address"},  // octal 49
        {{"set-address", "40", "0x28"}, "CURRENT and NEW are the same address 0x28"},
        {{"-a", "set-address", "0x28", "0x05"}, "NEW 0x05 is reserved"},  // -a allows no more here
        {{"set-address", "0x28", "0x31", "--power-pin", "8"},
         "option --power-pin '8' must be a number from 0 to 7"},
        {{"set-address", "0x28", "0x31", "--off-ms", "1s"},
         "option --off-ms '1s' must be a number from 0 to 60000"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        runs.push_back(cli::i2c(c.args));
        runs.back().driver = Driver::None;
    }
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& err = results[i].err;
        EXPECT_EQ(results[i].exitCode, 2) << cases[i].message;
        EXPECT_EQ(results[i].out, "") << cases[i].message;
        EXPECT_EQ(err.rfind("tavrel-i2c: " + cases[i].message, 0), 0u) << err;
        EXPECT_TRUE(err.ends_with("\nTry 'tavrel-i2c --help'.\n")) << err;
    }
}

TEST(I2cToolUsage, HelpAndVersionNeedNoDriver) {
    std::vector<cli::ToolRun> runs;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"get", "-h"}, {"-V"}, {"--version", "set-address"}}) {
        runs.push_back(cli::i2c(args));
        runs.back().driver = Driver::None;
    }
    const auto results = cli::runAll(runs, 4);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].exitCode, 0);
        EXPECT_EQ(results[i].out.rfind("Usage: tavrel-i2c [OPTIONS] COMMAND [ARGUMENTS]\n", 0), 0u);
        EXPECT_NE(results[i].out.find("  set-address CURRENT NEW"), std::string::npos);
        EXPECT_EQ(results[i].err, "");
    }
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(results[i].exitCode, 0);
        EXPECT_TRUE(std::regex_match(results[i].out,
                                     std::regex("tavrel-i2c version [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << results[i].out;
    }
}

TEST(I2cToolUsage, BusCommandsWithoutYesRefuseWithoutATerminal) {
    std::vector<cli::ToolRun> runs;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"detect"},
                                               {"get", "0x50"},
                                               {"set", "0x50", "0", "0"},
                                               {"dump", "0x50"},
                                               {"transfer", "r1@0x50"},
                                               {"set-address", "0x28", "0x31"}}) {
        runs.push_back(cli::i2c(args));
    }
    for (const auto& result : cli::runAll(runs, 6)) {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "tavrel-i2c: this command puts data on the bus; give -y to go on without a "
                  "terminal to ask on\n");
        EXPECT_EQ(result.callLog, "") << "the driver was called";
    }
}

TEST(I2cToolUsage, AMissingDriverOrEntryPointIsNamedInTheLibrarysWords) {
    auto none = cli::i2c({"list"});
    none.driver = Driver::None;
    auto busNone = cli::i2c({"-y", "get", "0x50"});
    busNone.driver = Driver::None;
    auto lacking = cli::i2c({"list"});
    lacking.driver = Driver::WithoutEntry;
    lacking.missingEntry = "FT_Read";
    const auto results = cli::runAll({none, busNone, lacking}, 3);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].exitCode, 1);
        EXPECT_EQ(results[i].out, "") << "the library printed";
        EXPECT_EQ(results[i].err.rfind(
                      "tavrel-i2c: the D2XX driver libftd2xx.so cannot be loaded from the "
                      "loader's search path: ",
                      0),
                  0u)
            << results[i].err;
    }
    EXPECT_EQ(results[2].exitCode, 1);
    EXPECT_EQ(results[2].out, "") << "the library printed";
    EXPECT_EQ(results[2].err,
              "tavrel-i2c: the D2XX driver libftd2xx.so lacks the entry point FT_Read\n");
    EXPECT_EQ(results[2].callLog, "") << "no entry point may be called";
}

}  // namespace
