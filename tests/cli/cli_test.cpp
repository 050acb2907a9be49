// The tool run as a user runs it: standard output byte for byte and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using cli::Driver;
using cli::ToolRun;

// Each test in these suites starts the tool through cli::run and judges what comes back. Here the
// counts are zero, one and three, so both sides of the expected two are covered. A wrong count
// still exits with 0, and the exact comparison of the output rules out any channel report after
// the usage line.
TEST(CommandLine, WrongArgumentCountPrintsOnlyTheUsageLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"0x28"}, {"0x28", "0x31", "0x32"}}) {
        const auto result = cli::run({.args = args, .countLoads = true});
        EXPECT_EQ(result.out, "Expected two arguments: tavrel [CurrentAddr] [NewAddr]\r\n");
        EXPECT_EQ(result.exitCode, 0);
        // Loads are compared only where the harness can count them; elsewhere the output and exit
        // code decide alone.
        if (cli::countsLoads()) {
            EXPECT_EQ(result.loads, 1);  // the static constructor's load, released at exit
            EXPECT_EQ(result.releases, 1);
        }
    }
}

// Base zero picks the radix from the prefix: 050 is octal 40, printed as 28 in hex. Only the low
// eight bits stay, so 0x128 becomes 28 and -1 becomes FF. Parsing stops at the first character
// that doesn't fit: 0x28zz gives 28, and abc, with no digits, gives 0.
TEST(CommandLine, AddressesParseLikeStrtolInBaseZeroKeepingEightBits) {
    struct Case {
        std::string current, next, line;
    };
    const std::vector<Case> cases = {
        {"0x28", "0x31", "Changing address from 28 to 31.\r\n"},
        {"40", "49", "Changing address from 28 to 31.\r\n"},
        {"050", "0X31", "Changing address from 28 to 31.\r\n"},
        {"0x128", "-1", "Changing address from 28 to FF.\r\n"},
        {"abc", "0x28zz", "Changing address from 0 to 28.\r\n"},
        {" +7", "0x7F", "Changing address from 7 to 7F.\r\n"},
    };
    for (const auto& c : cases) {
        // Without devices the run ends early and still exits with 0, so odd addresses such as 0xFF
        // never have to work on a bus.
        const auto result =
            cli::run({.args = {c.current, c.next}, .scenarioFile = "no_devices.json"});
        // Only the first line is compared, newline included. If there is no newline, npos + 1
        // wraps to 0 and the empty string fails the comparison instead of throwing.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.line)
            << c.current << " " << c.next;
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(ChannelReport, NoChannelReleasesTheDriverAndPauses) {
    for (const char* scenario : {"no_devices.json", "no_capable_devices.json"}) {
        const auto result =
            cli::run({.args = {"0x28", "0x31"}, .scenarioFile = scenario, .countLoads = true});
        EXPECT_EQ(result.out, cli::golden("no_channels")) << scenario;
        EXPECT_EQ(result.exitCode, 0);
        if (cli::countsLoads()) {
            // One load more than in a usage-only run: the tool's own on top of the static
            // constructor's. Both are given back on this path.
            EXPECT_EQ(result.loads, 2);
            EXPECT_EQ(result.releases, 2);
        }
    }
}

// The single-argument run would otherwise print the usage line; getting the driver report and exit
// code 1 instead shows that the load comes first.
TEST(DriverBinding, MissingDriverIsReportedBeforeTheArgumentsAreLookedAt) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"0x28", "0x31"}, {"0x28"}}) {
        const auto result = cli::run({.args = args, .driver = Driver::None});
        EXPECT_EQ(result.out,
                  "../../Infra/src/ftdi_infra:246:Init_libMPSSE(): NULL expression encountered\n");
        EXPECT_EQ(result.exitCode, 1);
    }
}

// Each run hides one entry point. The number beside a name is part of the compared output, so the
// table must change whenever the reported number does.
TEST(DriverBinding, MissingEntryPointNamesItsLineAndNothingAfterIsLookedUp) {
    const std::vector<std::pair<std::string, int>> entryPoints = {
        {"FT_GetLibraryVersion", 250},
        {"FT_CreateDeviceInfoList", 253},
        {"FT_GetDeviceInfoList", 257},
        {"FT_Open", 260},
        {"FT_Close", 263},
        {"FT_ResetDevice", 266},
        {"FT_Purge", 269},
        {"FT_SetUSBParameters", 272},
        {"FT_SetChars", 275},
        {"FT_SetTimeouts", 278},
        {"FT_SetLatencyTimer", 281},
        {"FT_SetBitMode", 284},
        {"FT_GetQueueStatus", 287},
        {"FT_Read", 290},
        {"FT_Write", 293},
        {"FT_GetDeviceInfo", 296},
    };
    for (const auto& [name, line] : entryPoints) {
        const auto result = cli::run(
            {.args = {"0x28", "0x31"}, .driver = Driver::WithoutEntry, .missingEntry = name});
        EXPECT_EQ(result.out, "../../Infra/src/ftdi_infra:" + std::to_string(line) +
                                  ":Init_libMPSSE(): NULL expression encountered\n")
            << name;
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_EQ(result.callLog, "") << name << ": no entry point may be called";
    }
}

TEST(ChannelReport, EveryCapableChannelIsReportedAndChannelZeroIsUsed) {
    const auto result = cli::run({.args = {"0x28", "0x31"}, .scenarioFile = "two_channels.json"});
    EXPECT_EQ(result.out, cli::golden("two_channels"));
    EXPECT_EQ(result.exitCode, 0);
    // Channel 0 is the second device of the driver's list: a UART comes first.
    EXPECT_NE(result.callLog.find(R"("call":"FT_Open","index":1,)"), std::string::npos);
    // The comma in the pattern ends the number, so index 2 can't match 20.
    EXPECT_EQ(result.callLog.find(R"("call":"FT_Open","index":2,)"), std::string::npos);
}

// A serial number and a description that fill their fields have no NUL
// after them: each line shows the field and nothing beyond it.
TEST(ChannelReport, TextsThatFillTheirFieldsArePrintedToTheFieldsEnd) {
    const std::string serial = "SERIAL0123456789";  // 16 characters
    const std::string description(64, 'D');
    // The quote before each closing parenthesis belongs to the JSON, not to the C++ literal.
    // Address 40 is 0x28, the current address passed to the tool.
    const std::string scenario =
        R"({"devices": [{"serial": ")" + serial + R"(", "description": ")" + description +
        R"(", "bus": [{"kind": "sensor", "address": 40, "power_pin": 0}]}]})";
    const auto result = cli::run({.args = {"0x28", "0x31"}, .scenarioJson = scenario});

    std::string expected = cli::golden("success");
    // ASSERT_NE returns from the lambda only, which must therefore return void; the test body goes
    // on after a failed search.
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Only these two lines differ from the ordinary successful run, so the rest of the golden text
    // must still match exactly.
    replace("SerialNumber=VA000001\n", "SerialNumber=" + serial + "\n");
    replace("Description=Virtual MPSSE channel\n", "Description=" + description + "\n");
    EXPECT_EQ(result.out, expected);
    // A sanitizer build reports a read past either field on standard error, even when the printed
    // text happens to look right.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
