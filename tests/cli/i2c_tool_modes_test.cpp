// tavrel-i2c's i2c-tools modes against SMBus and register devices: each
// command line with what it prints, its exit code and the transaction it put
// on the bus, as the adapter's transcript decodes it; the bus numbering from
// a faked /dev; --json failures; a standard output that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "i2c_tool_support.h"

namespace {

using cli::i2c;
using nlohmann::json;

// Runs the tavrel-i2c program with different command lines against a simulated bus and compares
// what each run prints, how it exits and what it did on the bus. Table tests hand rows to one
// runner, which starts the runs as a batch and then checks every row against the result with the
// same index. Failure, bus-numbering and full-device tests look at individual results instead.
// Expected bus traffic is written as one string with events split by a bar, so a missing, extra or
// reordered event fails the comparison. Commands that use the bus pass -y, because without it the
// tool stops to ask.
constexpr const char* kSmbus = "tavrel-i2c/smbus.json";

// The separator is added only once the text holds something, so a run with no events gives an
// empty string and a single event has no bar.
std::string joined(const std::vector<std::string>& events) {
    std::string text;
    for (const auto& event : events)
        text += (text.empty() ? "" : "|") + event;
    return text;
}

// Rows are filled by position, so the field order matters: a successful row stops after the bus
// events and takes exit code 0 and empty standard error from the defaults.
struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string bus;  // the bus events, joined by |
    int exitCode = 0;
    // Compared exactly, so the default demands that the run writes nothing at all to standard
    // error.
    std::string err = "";
};

// Checks use EXPECT, so one bad row doesn't hide the others; each message starts with the row's
// command line to show which one failed.
void runCases(const std::vector<Case>& cases) {
    std::vector<cli::ToolRun> runs;
    for (const Case& c : cases)
        runs.push_back(i2c(c.args, kSmbus));
    // All runs finish before the first check, and results are matched to cases by index alone, so
    // runs must be added in the order of the cases.
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string what;
        for (const auto& arg : cases[i].args)
            what += arg + " ";
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode) << what << results[i].err;
        EXPECT_EQ(results[i].out, cases[i].out) << what;
        EXPECT_EQ(results[i].err, cases[i].err) << what;
        EXPECT_EQ(joined(cli::busEventsIn(results[i].transcript)), cases[i].bus) << what;
        // Even a row that expects an error must cause no transcript warnings and must leave the
        // bus free.
        EXPECT_EQ(cli::warningsIn(results[i].transcript), std::vector<std::string>{}) << what;
        EXPECT_TRUE(cli::busLeftFree(results[i].transcript)) << what;
    }
}

// Without a register the tool only reads: the address goes out once, with the read bit. With a
// register it writes the register number first and reads after a repeated start, with no stop
// between, except in mode c.
TEST(I2cToolModes, GetReadsEachModeWithItsTransaction) {
    // The refused run still completes its transaction: 0xA1 arrives in the place of the CRC byte,
    // and the data byte 0xA0 already read is not printed. This text must be the whole of standard
    // error.
    const std::string pecError =
        "tavrel-i2c: get: I2C_STATUS_PEC_ERROR: the packet error code (PEC) was wrong: a "
        "disturbed bus or a device that sends no PEC; check the wiring, or turn PEC off for that "
        "device\n";
    // Words arrive low byte first, so 0xA1 then 0xA2 prints as 0xa2a1. In mode s the leading 0x03
    // is the device's count and is not printed. The PEC covers both address bytes: 0x30 shifted
    // left is 0x60 for the write and 0x61 for the read. JSON output is compared as text, so key
    // order and decimal values count: 49 is 0x31 and 64 is 0x40.
    runCases({
        {{"-y", "get", "0", "0x31"}, "0xa0\n", "start|addr 0x31 R ACK|read 0xA0 NACK|stop"},
        {{"-y", "get", "0", "0x31", "2"},
         "0xa2\n",
         "start|addr 0x31 W ACK|write 0x02 ACK|restart|addr 0x31 R ACK|read 0xA2 NACK|stop"},
        {{"-y", "get", "0", "0x31", "1", "w"},
         "0xa2a1\n",
         "start|addr 0x31 W ACK|write 0x01 ACK|restart|addr 0x31 R ACK|read 0xA1 ACK|read 0xA2 "
         "NACK|stop"},
        // With PEC the device's CRC byte follows and is checked.
        {{"-y", "get", "0", "0x30", "0", "bp"},
         "0x11\n",
         "start|addr 0x30 W ACK|write 0x00 ACK|restart|addr 0x30 R ACK|read 0x11 ACK|read 0xC2 "
         "NACK|stop"},  // 0xc2: CRC-8 of 0x60 0x00 0x61 0x11
        // A device without PEC: its 0xff where the CRC belongs is refused.
        {{"-y", "get", "0", "0x31", "0", "bp"},
         "",
         "start|addr 0x31 W ACK|write 0x00 ACK|restart|addr 0x31 R ACK|read 0xA0 ACK|read 0xA1 "
         "NACK|stop",
         1,
         pecError},
        {{"-y", "get", "0", "0x31", "0x40", "s"},
         "0x01 0x02 0x03\n",
         "start|addr 0x31 W ACK|write 0x40 ACK|restart|addr 0x31 R ACK|read 0x03 ACK|read 0x01 "
         "ACK|read 0x02 ACK|read 0x03 NACK|stop"},
        {{"-y", "get", "ABCDEFGHIJKLMNOP", "0x20", "2", "i", "3"},
         "0x76 0x72 0x65\n",
         "start|addr 0x20 W ACK|write 0x02 ACK|restart|addr 0x20 R ACK|read 0x76 ACK|read 0x72 "
         "ACK|read 0x65 NACK|stop"},
        // c: a send byte, then a receive byte, two transactions.
        {{"-y", "get", "0", "0x31", "2", "c"},
         "0xa2\n",
         "start|addr 0x31 W ACK|write 0x02 ACK|stop|start|addr 0x31 R ACK|read 0xA2 NACK|stop"},
        {{"-y", "--json", "get", "0", "0x31", "0x40", "s"},
         R"({"address":49,"bus":0,"data":[1,2,3],"mode":"s","register":64})"
         "\n",
         "start|addr 0x31 W ACK|write 0x40 ACK|restart|addr 0x31 R ACK|read 0x03 ACK|read 0x01 "
         "ACK|read 0x02 ACK|read 0x03 NACK|stop"},
    });
}

// Plain writes print nothing on success, so the bus events are the only proof of what was sent;
// readback and JSON runs also report the value.
TEST(I2cToolModes, SetWritesEachModeAndMasksAndReadsBack) {
    // Word 0x1234 goes out as 0x34 then 0x12, and mode s puts the count 0x02 before its two bytes,
    // which mode i does not. In the mask row the register holds 0x54: its upper half 0x50 is kept,
    // the lower half comes from 0x05, and 0x55 is written and read back, making three
    // transactions.
    runCases({
        {{"-y", "set", "0", "0x31", "0x09"}, "", "start|addr 0x31 W ACK|write 0x09 ACK|stop"},
        {{"-y", "set", "0", "0x31", "0x10", "0x1234", "w"},
         "",
         "start|addr 0x31 W ACK|write 0x10 ACK|write 0x34 ACK|write 0x12 ACK|stop"},
        {{"-y", "set", "0", "0x31", "0x10", "1", "2", "3", "i"},
         "",
         "start|addr 0x31 W ACK|write 0x10 ACK|write 0x01 ACK|write 0x02 ACK|write 0x03 ACK|stop"},
        {{"-y", "set", "0", "0x31", "0x40", "7", "8", "s"},
         "",
         "start|addr 0x31 W ACK|write 0x40 ACK|write 0x02 ACK|write 0x07 ACK|write 0x08 ACK|stop"},
        // PEC: the CRC over the address, command and data follows.
        {{"-y", "set", "0", "0x30", "0x01", "0x5a", "bp"},
         "",
         "start|addr 0x30 W ACK|write 0x01 ACK|write 0x5A ACK|write 0x51 ACK|stop"},  // CRC-8 of
                                                                                      // 0x60 0x01
                                                                                      // 0x5a
        // -m: the register is read first and only the mask's bits change.
        {{"-y", "set", "-m", "0x0f", "-r", "0", "0x20", "0x00", "0x05"},
         "Value 0x55 written, readback matched\n",
         "start|addr 0x20 W ACK|write 0x00 ACK|restart|addr 0x20 R ACK|read 0x54 NACK|stop|"
         "start|addr 0x20 W ACK|write 0x00 ACK|write 0x55 ACK|stop|"
         "start|addr 0x20 W ACK|write 0x00 ACK|restart|addr 0x20 R ACK|read 0x55 NACK|stop"},
        {{"-y", "--json", "set", "-r", "0", "0x31", "0x11", "0x33"},
         R"({"address":49,"bus":0,"mode":"b","read_back":51,"register":17,"value":51})"
         "\n",
         "start|addr 0x31 W ACK|write 0x11 ACK|write 0x33 ACK|stop|start|addr 0x31 W ACK|write "
         "0x11 ACK|restart|addr 0x31 R ACK|read 0x33 NACK|stop"},
    });
}

// Unlike get in mode s, transfer prints the bytes as they came, count included. Messages of one
// command are joined by a repeated start, with a single stop at the end.
TEST(I2cToolModes, ABlockReadOfTransferPrintsItsCountFirstAndVerboseShowsEveryMessage) {
    // The reads name no address and go to the address of the message before them. For r? the first
    // byte, 0x03, sets how many more are read, so the NACK falls on the fourth byte.
    runCases({
        {{"-y", "transfer", "0", "w1@0x31", "0x40", "r?"},
         "0x03 0x01 0x02 0x03\n",
         "start|addr 0x31 W ACK|write 0x40 ACK|restart|addr 0x31 R ACK|read 0x03 ACK|read 0x01 "
         "ACK|read 0x02 ACK|read 0x03 NACK|stop"},
        {{"-y", "transfer", "-v", "0", "w1@0x20", "0x01", "r2"},
         "msg 0: addr 0x20, write, len 1, buf 0x01\nmsg 1: addr 0x20, read, len 2, buf 0x61 "
         "0x76\n",
         "start|addr 0x20 W ACK|write 0x01 ACK|restart|addr 0x20 R ACK|read 0x61 ACK|read 0x76 "
         "NACK|stop"},
    });
}

// The same layout is expected from every mode, while the bus traffic differs: one transaction per
// register, one per word, one for the whole range, or one write followed by single-byte reads.
TEST(I2cToolModes, DumpModesAndRanges) {
    // Cells outside the range stay blank in both halves, so a2 from register 0x02 stands under
    // column 2. In the text half 0x00 shows as a dot and other unprintable bytes, such as 0xa2 or
    // 0x0a, as a question mark.
    const std::string header =
        "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    // One read per register of the range, as one batch.
    std::string byteReads;
    // Builds three complete transactions; the first has no leading bar, which matches how the
    // runner joins events. Register 0x02 reads A2 and the next two read 00.
    for (unsigned reg = 0x02; reg <= 0x04; ++reg) {
        // A piece takes at most 81 characters and its terminator. Longer text would be cut off by
        // snprintf and the comparison would then fail, so enlarge this if the pattern grows.
        char piece[128];
        std::snprintf(piece, sizeof piece,
                      "%sstart|addr 0x31 W ACK|write 0x%02X ACK|restart|addr 0x31 R ACK|read "
                      "0x%s NACK|stop",
                      reg == 0x02 ? "" : "|", reg, reg == 0x02 ? "A2" : "00");
        byteReads += piece;
    }
    // Mode W reads registers 0x00 and 0x02 as words and prints each low byte first, which keeps
    // register order. Mode c sends the start register once, then relies on the device moving on by
    // itself. Mode s needs no range, since the device's count of 3 sets the length.
    runCases({
        {{"-y", "dump", "-r", "0x02-0x04", "0", "0x31", "b"},
         header + "00:       a2 00 00                                       ?..           \n",
         byteReads},
        {{"-y", "dump", "-r", "0x00-0x03", "0", "0x20", "W"},
         header + "00: 54 61 76 72                                        Tavr            \n",
         "start|addr 0x20 W ACK|write 0x00 ACK|restart|addr 0x20 R ACK|read 0x54 ACK|read 0x61 "
         "NACK|stop|start|addr 0x20 W ACK|write 0x02 ACK|restart|addr 0x20 R ACK|read 0x76 "
         "ACK|read 0x72 NACK|stop"},
        {{"-y", "dump", "-r", "0x01-0x03", "0", "0x20", "i"},
         header + "00:    61 76 72                                         avr            \n",
         "start|addr 0x20 W ACK|write 0x01 ACK|restart|addr 0x20 R ACK|read 0x61 ACK|read 0x76 "
         "ACK|read 0x72 NACK|stop"},
        {{"-y", "dump", "-r", "0x00-0x01", "0", "0x20", "c"},
         header + "00: 54 61                                              Ta              \n",
         "start|addr 0x20 W ACK|write 0x00 ACK|stop|start|addr 0x20 R ACK|read 0x54 NACK|stop|"
         "start|addr 0x20 R ACK|read 0x61 NACK|stop"},
        {{"-y", "dump", "0", "0x32", "s"},
         header + "00: 0a 0b 0c                                           ???             \n",
         "start|addr 0x32 W ACK|write 0x00 ACK|restart|addr 0x32 R ACK|read 0x03 ACK|read 0x0A "
         "ACK|read 0x0B ACK|read 0x0C NACK|stop"},
    });
}

// Compares a failure met on the bus, where nothing answers at 0x33, with one found before any bus
// use, where the bus number doesn't exist.
TEST(I2cToolModes, AFailureUnderJsonIsAnObjectOnStandardOutputToo) {
    const auto results = cli::runAll({i2c({"-y", "--json", "get", "0", "0x33"}, kSmbus),
                                      i2c({"-y", "--json", "get", "5", "0x33"}, kSmbus)},
                                     2);
    EXPECT_EQ(results[0].exitCode, 1);
    const json failure = json::parse(results[0].out);
    EXPECT_EQ(failure["error"]["command"], "get");
    EXPECT_EQ(failure["error"]["status"], "FT_DEVICE_NOT_FOUND");
    // The JSON message must be the same text as on standard error, without the program and command
    // prefix and the newline.
    EXPECT_EQ("tavrel-i2c: get: " + failure["error"]["message"].get<std::string>() + "\n",
              results[0].err);
    EXPECT_EQ(results[1].exitCode, 1);
    const json noBus = json::parse(results[1].out);
    // With no bus there is no status to name, so the field is present as null rather than left
    // out.
    EXPECT_EQ(noBus["error"]["status"], nullptr);
    EXPECT_EQ(noBus["error"]["message"],
              "there is no bus 5: the channels are bus 0 (see "
              "tavrel-i2c detect -l)");
    // An empty transcript shows that the bus number is rejected before anything is sent.
    EXPECT_EQ(results[1].transcript, "");
}

// Linux only (the Windows suites leave I2cToolOnLinux out): /dev/full, and the
// numbering's /dev.
TEST(I2cToolOnLinux, AResultThatCannotBeWrittenIsAFailure) {
    // The harness collects standard output in a file: this run writes to /dev/full instead.
    const std::string tool = cli::setting("TAVREL_I2C_TOOL");
    // Writes to /dev/full fail with "no space left", so the dump itself can work while its output
    // is lost. The -w option makes setsid wait and pass on the tool's exit code, and the new
    // session leaves the tool without a controlling terminal. The single quotes keep paths with
    // spaces whole.
    const std::string command =
        "cd /tmp && env LD_LIBRARY_PATH='" + cli::setting("TAVREL_ADAPTER_DIR") +
        "' VD2XX_SCENARIO='" + cli::setting("TAVREL_CLI_DIR") + "/scenarios/" + kSmbus +
        "' setsid -w '" + tool + "' -y dump 0 0x20 b >/dev/full 2>/dev/null </dev/null";
    // system returns a wait status, not an exit code, so a normal exit has to be established
    // before the code is taken out of it.
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
}

// The bus numbers from a /dev of the test's own: channels above its i2c-N, a
// kernel adapter's number refused in its words, detect -l in i2cdetect's format.
TEST(I2cToolOnLinux, BusNumbersFollowTheKernelsAdapters) {
    // Must be a writable array, because mkdtemp replaces the X characters in place; the result is
    // the folder name used below.
    char folder[] = "/tmp/tavrel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Each stream is a temporary that closes at the end of its statement, so the files exist
    // before any run starts. They occupy numbers 0 to 2, which leaves 3 as the first number for a
    // channel.
    for (const char* name : {"i2c-0", "i2c-1", "i2c-2"})
        std::ofstream(std::string(folder) + "/" + name) << "\n";
    // Points a run at the folder made above, then appends the extra variables. The assignment
    // replaces whatever environment the run had, so anything else it needs must come in through
    // the second argument.
    auto withDev = [&](std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> more = {}) {
        auto run = i2c(std::move(args), kSmbus);
        run.environment = {{"TAVREL_I2C_DEV_DIR", folder}};
        run.environment.insert(run.environment.end(), more.begin(), more.end());
        return run;
    };
    // The checks below use fixed indexes into this list, so a new run belongs at the end.
    const auto results =
        cli::runAll({withDev({"detect", "-l"}), withDev({"-y", "get", "3", "0x31"}),
                     withDev({"-y", "get", "2", "0x31"}),
                     withDev({"-y", "get", "0", "0x31"}, {{"TAVREL_I2C_FIRST_BUS", "9"}}),
                     withDev({"-y", "get", "9", "0x31"}, {{"TAVREL_I2C_FIRST_BUS", "9"}}),
                     withDev({"-y", "get", "ABCDEFGHIJKLMNOP", "0x31"}),
                     withDev({"-y", "get", "Sensor bus", "0x31"}), withDev({"list"})},
                    8);
    // The runs read this folder, so it can go only after the whole batch has returned.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, "i2c-3\ti2c       \tABCDEFGHIJKLMNOP                \tI2C adapter\n");
    EXPECT_EQ(results[1].out, "0xa0\n") << results[1].err;
    EXPECT_EQ(results[2].exitCode, 1);
    EXPECT_EQ(results[2].err,
              "tavrel-i2c: get: bus 2: I2C_STATUS_KERNEL_BUS: that bus number belongs to an I2C "
              "adapter of the kernel: use its /dev/i2c-N with i2c-tools or smbus2, or pick a bus "
              "number that tavrel-i2c detect -l lists\n");
    // Setting the first bus to 9 moves the channel but doesn't free the lower numbers: bus 0 still
    // belongs to the kernel, while the next result reaches the device as bus 9.
    EXPECT_EQ(results[3].exitCode, 1);
    EXPECT_EQ(results[3].err,
              "tavrel-i2c: get: bus 0: I2C_STATUS_KERNEL_BUS: that bus number "
              "belongs to an I2C adapter of the kernel: use its /dev/i2c-N with "
              "i2c-tools or smbus2, or pick a bus number that tavrel-i2c detect "
              "-l lists\n");
    EXPECT_EQ(results[4].out, "0xa0\n") << results[4].err;
    EXPECT_EQ(results[5].out, "0xa0\n") << "a 16-character serial number selects";
    EXPECT_EQ(results[6].out, "0xa0\n") << "so does a description";
    // A search that may match only at position 0 is a prefix test, so the rest of the line is left
    // open.
    EXPECT_EQ(results[7].out.rfind("3   type 8  ABCDEFGHIJKLMNOP", 0), 0u) << results[7].out;
    // The two listings and the two refused bus numbers must leave the bus untouched.
    for (size_t i : {0u, 2u, 3u, 7u})
        EXPECT_EQ(results[i].transcript, "") << i;
}

}  // namespace
