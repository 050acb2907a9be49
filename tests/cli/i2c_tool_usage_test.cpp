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

// Each test fills a vector of cli::ToolRun requests, hands it to cli::runAll and judges the
// results by position, since they come back in request order. The requests differ in their
// arguments and in the driver the tool can find, and the exit code tells the stages apart: 2 for a
// command line that is refused, 1 for a driver that cannot be used. Where the text has a variable
// tail, only its start is compared; elsewhere the whole output must be equal. The adapter's call
// log shows whether a run got as far as the driver.
TEST(I2cToolUsage, RefusedCommandLinesExitTwoWithoutTheDriver) {
    // One refused command line. The message is compared as a prefix of what follows "tavrel-i2c:
    // ", so it may stop early: "get takes I2CBUS CHIP-ADDRESS" also matches the longer usage line
    // that the bare "get" row spells out.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Many rows sit one step outside a limit: --rate 999 and 1000001 around 1000 to 1000000,
    // LENGTH 0 and 33 around 1 to 32, bus 1048576 just above 1048575. Others fix how words are
    // assigned: in "get 0x20 0x01" the first number is the bus, so the complaint is about chip
    // address 0x01, and in "set 0 0x50 0 1 2 3" the last word is tried as the mode. Addresses are
    // compared by value, so 40 and 0x28 count as the same.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"scan"}, "unknown command 'scan'"},
        {{"--frobnicate", "list"}, "unknown option --frobnicate"},
        {{"list", "-x"}, "unknown option -x"},
        {{"list", "--json=yes"}, "unknown option --json=yes"},
        {{"list", "extra"}, "list takes no arguments"},
        {{"-c", "1", "list"}, "unknown option -c"},  // I2CBUS replaces -c and -s
        {{"--rate", "999", "get", "0", "0x50"},
         "option --rate '999' must be a number from 1000 to 1000000"},
        {{"--rate=1000001", "get", "0", "0x50"}, "option --rate '1000001' must be a number"},
        {{"--rate", "400000", "list"}, "option --rate belongs to detect, get, set, dump, transfer"},
        {{"--clock-stretching", "detect", "-l"}, "option --clock-stretching does not apply here"},
        {{"-q", "detect", "0"}, "option -q goes after the command word"},
        {{"get", "-q", "0", "0x50"}, "option -q belongs to detect, not to get"},
        {{"transfer", "-r", "0", "r1@0x50"}, "option -r belongs to detect, set and dump"},
        {{"detect", "--power-pin", "1", "0"},
         "option --power-pin belongs to set-address, not to detect"},
        {{"dump", "-r"}, "option -r needs a value"},
        // detect
        {{"detect"}, "detect takes I2CBUS [FIRST LAST]"},
        {{"detect", "-q", "-r", "0"}, "detect takes -q or -r, not both"},
        {{"detect", "-l", "-F", "0"}, "detect takes -l or -F, not both"},
        {{"detect", "-l", "0"}, "detect takes no arguments with -l"},
        {{"detect", "-F"}, "detect takes I2CBUS with -F"},
        {{"detect", "0", "0x10"}, "detect takes I2CBUS and no range or both FIRST and LAST"},
        {{"detect", "0", "0x30", "0x20"}, "FIRST 0x30 is above LAST 0x20"},
        {{"detect", "0", "0x03", "0x77"}, "FIRST 0x03 is reserved: use 0x08 to 0x77, or -a"},
        {{"-a", "detect", "0", "0x00", "0x80"}, "LAST '0x80' is not a 7-bit address"},
        {{"detect", "1048576"}, "I2C bus 1048576 is out of range (0 to 1048575)"},
        // get: the bus first, never taken for an address
        {{"get"}, "get takes I2CBUS CHIP-ADDRESS [DATA-ADDRESS [MODE [LENGTH]]]"},
        {{"get", "0x50"}, "get takes I2CBUS CHIP-ADDRESS"},
        {{"get", "0x20", "0x01"}, "chip address 0x01 is reserved"},
        {{"get", "0", "0x50", "0", "b", "1", "2"}, "get takes I2CBUS CHIP-ADDRESS"},
        {{"get", "0", "0x80"}, "chip address '0x80' is not a 7-bit address"},
        {{"get", "0", "0x78"}, "chip address 0x78 is reserved"},
        {{"get", "0", "050"}, "chip address '050' is not a 7-bit address"},  // no octal
        {{"get", "0", "0x50", "0x100"}, "data address '0x100' is not a number from 0 to 0xff"},
        {{"get", "0", "0x50", "0", "q"}, "mode 'q' is not one of b, w, c, s or i"},
        {{"get", "0", "0x50", "0", "W"}, "mode 'W' is not one of b, w, c, s or i"},
        {{"get", "0", "0x50", "0", "bq"}, "mode 'bq' is not one of"},
        {{"get", "0", "0x20", "0", "ip"}, "PEC is not used with I2C block data (i)"},
        {{"get", "0", "0x53", "0", "bp"}, "PEC is not used at 0x50 to 0x57"},
        {{"get", "0", "0x20", "0", "b", "3"}, "a LENGTH is for I2C block data (mode i) only"},
        {{"get", "0", "0x20", "0", "i", "33"}, "LENGTH '33' is not a number from 1 to 32"},
        {{"get", "0", "0x20", "0", "i", "0"}, "LENGTH '0' is not a number from 1 to 32"},
        // set
        {{"set", "0", "0x50"}, "set takes I2CBUS CHIP-ADDRESS DATA-ADDRESS [VALUE]... [MODE]"},
        {{"set", "0", "0x50", "0x10", "0x100"}, "value '0x100' is not a number from 0 to 0xff"},
        {{"set", "0", "0x50", "0x10", "0x10000", "w"},
         "value '0x10000' is not a number from 0 to 0xffff"},
        {{"set", "0", "0x50", "0", "1", "2", "3"}, "mode '3' is not one of c, b, w, i or s"},
        {{"set", "0", "0x50", "0", "1", "2", "b"}, "mode b writes one VALUE"},
        {{"set", "0", "0x50", "0", "w"}, "mode w writes one VALUE"},
        {{"set", "0", "0x50", "0", "1", "c"}, "mode c writes no VALUE"},
        {{"set", "0", "0x50", "0", "i"}, "modes i and s write 1 to 32 values"},
        {{"set", "0", "0x50", "0", "1", "ip"}, "PEC is not used with I2C block data (i)"},
        {{"set", "-m", "0x0f", "0", "0x50", "0", "1", "2", "i"}, "-m takes modes b and w only"},
        {{"set", "-m", "0x100", "0", "0x50", "0", "1"}, "mask '0x100' is not a number from 0"},
        {{"set", "-r", "0", "0x50", "0"}, "-r reads back modes b and w only"},
        // dump
        {{"dump"}, "dump takes I2CBUS ADDRESS [MODE [BANK [BANKREG]]]"},
        {{"dump", "0x50"}, "dump takes I2CBUS ADDRESS"},
        {{"dump", "0", "0x50", "x"}, "mode 'x' is not one of b, w, W, s, i or c"},
        {{"dump", "0", "0x50", "ip"}, "PEC is not used with I2C block data (i)"},
        {{"dump", "0", "0x50", "b", "1"}, "BANK and BANKREG would write a register"},
        {{"dump", "-r", "0x10-0x05", "0", "0x50"}, "range '0x10-0x05' is not FIRST-LAST"},
        {{"dump", "-r", "0x10", "0", "0x50"}, "range '0x10' is not FIRST-LAST"},
        {{"dump", "-r", "0-0x100", "0", "0x50"}, "range '0-0x100' is not FIRST-LAST"},
        {{"dump", "-r", "0-7", "0", "0x50", "s"}, "-r does not go with mode s"},
        {{"dump", "-r", "1-8", "0", "0x50", "W"}, "mode W reads words at even registers"},
        // transfer
        {{"transfer"}, "transfer takes I2CBUS DESC [DATA] [DESC [DATA]]..."},
        {{"transfer", "0"}, "transfer needs at least one message"},
        {{"transfer", "r1@0x50"}, "transfer needs at least one message"},  // r1@0x50 was the bus
        {{"transfer", "0", "r2"}, "message 'r2': the first message needs an address"},
        {{"transfer", "0", "x2@0x50"}, "'x2@0x50' is not a message"},
        {{"transfer", "0", "r0@0x50"}, "message 'r0@0x50': a read needs 1 byte or more"},
        {{"transfer", "0", "w?@0x50"}, "message 'w?@0x50': a write needs its LENGTH"},
        {{"transfer", "0", "w65536@0x50"}, "message 'w65536@0x50': the length must be 0 to 65535"},
        {{"transfer", "0", "w2@0x50", "0x01"}, "message 'w2@0x50' has 1 of its 2 data bytes"},
        {{"transfer", "0", "w1@0x50", "0x1ff"}, "data byte '0x1ff' is not a number from 0 to 0xff"},
        {{"transfer", "0", "r1@0x07"}, "message 'r1@0x07': the message's address 0x07 is reserved"},
        // recover, set-address
        {{"recover"}, "recover takes I2CBUS"},
        {{"recover", "0", "1"}, "recover takes I2CBUS"},
        {{"set-address", "0", "0x28"}, "set-address takes I2CBUS CURRENT NEW"},
        {{"set-address", "0x28", "0x31"}, "set-address takes I2CBUS CURRENT NEW"},
        {{"set-address", "0", "0x28", "O31"}, "NEW 'O31' is not a 7-bit address"},  // the letter O
        {{"set-address", "0", "0x28", "0x78"}, "NEW 0x78 is reserved"},
        {{"set-address", "0", "0x28", "-1"}, "unknown option -1"},
        {{"set-address", "0", "0x28", "0x31zz"}, "NEW '0x31zz' is not a 7-bit address"},
        {{"set-address", "0", "0x28", " 0x31"}, "NEW ' 0x31' is not a 7-bit address"},
        {{"set-address", "0", "0x28", "061"}, "NEW '061' is not a 7-bit address"},  // octal 49
        {{"set-address", "0", "40", "0x28"}, "CURRENT and NEW are the same address 0x28"},
        {{"-a", "set-address", "0", "0x28", "0x05"}, "option -a belongs to detect, get, set"},
        {{"set-address", "0", "0x28", "0x31", "--power-pin", "8"},
         "option --power-pin '8' must be a number from 0 to 7"},
        {{"set-address", "0", "0x28", "0x31", "--off-ms", "1s"},
         "option --off-ms '1s' must be a number from 0 to 60000"},
    };
    // Built in the order of cases, with one run per row, so that index i below means the same row
    // in cases and in results.
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        runs.push_back(cli::i2c(c.args));
        // With no driver to find, a command line that passed the argument checks and went on to
        // the load would end with exit code 1, as in the last test. Exit code 2 therefore also
        // shows that the arguments were judged first.
        runs.back().driver = Driver::None;
    }
    // Eight threads take the next open index in turn, so at most eight tools run at once. Each run
    // has a temporary folder of its own, so the rows cannot disturb one another.
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& err = results[i].err;
        // The message is the label on failure because a bare index would not say which row failed.
        // EXPECT rather than ASSERT lets the remaining rows run their checks too.
        EXPECT_EQ(results[i].exitCode, 2) << cases[i].message;
        EXPECT_EQ(results[i].out, "") << cases[i].message;
        // Searching backwards from position 0 can only match at the start, so this is a
        // starts-with test: 0 on a match, npos otherwise. Anything written to standard error ahead
        // of the message fails it.
        EXPECT_EQ(err.rfind("tavrel-i2c: " + cases[i].message, 0), 0u) << err;
        // The message may run on past the prefix given in the table, but the hint has to be the
        // last line, with its line end.
        EXPECT_TRUE(err.ends_with("\nTry 'tavrel-i2c --help'.\n")) << err;
    }
}

// "get" and "set-address" stand here without their operands, which would be refused on their own,
// so these runs also show that -h and --version win over the operand checks. The two loops rely on
// the order of the list: help first, then version.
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
        // "get -h" must give the same general usage as "--help", so both are held to the same
        // first line.
        EXPECT_EQ(results[i].out.rfind("Usage: tavrel-i2c [OPTIONS] COMMAND [ARGUMENTS]\n", 0), 0u);
        // One line from the list of commands stands for the rest; it shows that the help goes on
        // past its first line.
        EXPECT_NE(results[i].out.find("  set-address [-y] I2CBUS CURRENT NEW"), std::string::npos);
        EXPECT_EQ(results[i].err, "");
    }
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(results[i].exitCode, 0);
        // regex_match has to cover the whole output, so an extra line or a missing line end fails.
        // Three numeric fields are required, but not their values: 1.2.3 passes and 1.2 does not,
        // and a new release needs no change here.
        EXPECT_TRUE(std::regex_match(results[i].out,
                                     std::regex("tavrel-i2c version [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << results[i].out;
    }
}

// These command lines are complete, so what stops them is the missing -y and not an argument
// check. For Tool::I2c, cli::run starts the native tool in a new session with /dev/null as its
// input, which leaves it no terminal to ask on.
TEST(I2cToolUsage, BusCommandsWithoutYesRefuseWithoutATerminal) {
    std::vector<cli::ToolRun> runs;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"detect", "0"},
                                               {"get", "0", "0x50"},
                                               {"set", "0", "0x50", "0", "0"},
                                               {"dump", "0", "0x50"},
                                               {"transfer", "0", "r1@0x50"},
                                               {"recover", "0"},
                                               {"set-address", "0", "0x28", "0x31"}}) {
        // The driver stays as cli::i2c sets it; Driver::None would leave the call log check below
        // with nothing to prove.
        runs.push_back(cli::i2c(args));
    }
    for (const auto& result : cli::runAll(runs, 7)) {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // Usage refusals also exit with 2, so the text is what tells the two apart. It is compared
        // whole, which also rules out the --help hint that usage refusals end with.
        EXPECT_EQ(result.err,
                  "tavrel-i2c: this command puts data on the bus; give -y to go on without a "
                  "terminal to ask on\n");
        // The exit code cannot show that a command touched the driver before it refused; an empty
        // call log does.
        EXPECT_EQ(result.callLog, "") << "the driver was called";
    }
}

// The command lines are in order here and the driver is at fault, hence exit code 1 and not 2. The
// first two results belong to the runs without a driver, the third to the adapter that lacks an
// entry point.
TEST(I2cToolUsage, AMissingDriverOrEntryPointIsNamedInTheLibrarysWords) {
    auto none = cli::i2c({"list"});
    none.driver = Driver::None;
    // Needs -y: without it the run would end at the terminal refusal with exit code 2 and never
    // report the driver.
    auto busNone = cli::i2c({"-y", "get", "0", "0x50"});
    busNone.driver = Driver::None;
    auto lacking = cli::i2c({"list"});
    lacking.driver = Driver::WithoutEntry;
    // Besides being the name expected in the message, this selects the folder under
    // TAVREL_ADAPTER_WITHOUT_DIR that cli::run takes the adapter from, so an adapter lacking this
    // entry must have been built there.
    lacking.missingEntry = "FT_Read";
    const auto results = cli::runAll({none, busNone, lacking}, 3);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].exitCode, 1);
        EXPECT_EQ(results[i].out, "") << "the library printed";
        // Only the start is fixed; the reason after the last colon is left open and is shown when
        // the check fails.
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
    // Unlike the runs above, this one finds an adapter, so the empty log carries weight: the lack
    // is noticed before the first call into the driver.
    EXPECT_EQ(results[2].callLog, "") << "no entry point may be called";
}

}  // namespace
