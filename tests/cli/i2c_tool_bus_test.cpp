// tavrel-i2c on the bus: scans, register reads and writes, dumps and
// transfers against several devices on two channels and on each chip type,
// and the failures a bus has. Every run must leave the bus free and cause no
// warning of the adapter (the timing check included).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "i2c_tool_support.h"

namespace {

using cli::i2c;
using nlohmann::json;

// Runs the command-line tool as a separate process against simulated devices and compares its exit
// code, standard output, standard error and recorded bus events with exact expectations. The tests
// mostly build a table of command lines, turn each row into a run, hand the runs to runAll and
// then match result i with row i, so rows and runs must stay in the same order. Long grids are
// compared with golden texts, JSON output is parsed or compared as text, and bus events are read
// from the transcript. Runs share no device state, except in the register write test, which passes
// one state file along and therefore runs its commands one after another.
constexpr const char* kBus = "tavrel-i2c/bus.json";

// Checks a run's transcript alone, so it holds for runs that fail as well as for those that
// succeed; exit code and output are left to the caller. `what` labels a failure in tests that loop
// over many runs. `stuckSda` goes on to warningsIn and is set for scenarios in which a device
// holds SDA low.
void expectCleanBus(const cli::ToolResult& result, const std::string& what, bool stuckSda = false) {
    EXPECT_EQ(cli::warningsIn(result.transcript, stuckSda), std::vector<std::string>{}) << what;
    EXPECT_TRUE(cli::busLeftFree(result.transcript)) << what << "\n" << result.transcript;
}

// Both output forms are taken from the same scenario. The text is compared whole with its golden;
// of the JSON, the number of channels and the second entry are compared.
TEST(I2cToolList, ListsEveryChannelAsTextAndJson) {
    const auto results = cli::runAll({i2c({"list"}, kBus), i2c({"list", "--json"}, kBus)}, 2);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, cli::i2cGolden("list"));
    EXPECT_EQ(results[0].transcript, "") << "list puts nothing on the bus";

    EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
    const json list = json::parse(results[1].out);
    ASSERT_EQ(list["channels"].size(), 2u);
    // A braced list of pairs that each begin with a string becomes a JSON object. The comparison
    // is of the whole object, so a key added to or dropped from the tool's output fails here,
    // while the order of the keys does not matter.
    EXPECT_EQ(list["channels"][1], json({{"index", 1},
                                         {"bus", 1},
                                         {"type", 6},
                                         {"serial", "VB000001"},
                                         {"description", "Virtual dual MPSSE A"},
                                         {"location", 33},
                                         {"id", 0x106},
                                         {"flags", 2},
                                         {"open", false},
                                         {"daemon", false},
                                         {"high_speed", true}}));
}

TEST(I2cToolDetect, GridsOfEachChannelByIndexAndBySerial) {
    struct Case {
        std::vector<std::string> args;
        std::string golden;
    };
    // The second and third rows share one golden: index 1 and serial number VB000001 must lead to
    // the same channel. They also put -y before and after the subcommand, and both places must be
    // accepted. The fourth row narrows the scan to 0x1c-0x4a; the last asks for all addresses with
    // the joined flags -ya.
    const std::vector<Case> cases = {
        {{"-y", "detect", "0"}, "detect_channel0"},
        {{"-y", "detect", "1"}, "detect_channel1"},
        {{"detect", "-y", "VB000001"}, "detect_channel1"},
        {{"-y", "detect", "0", "0x1c", "0x4a"}, "detect_range"},
        {{"-ya", "detect", "0"}, "detect_all"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases)
        runs.push_back(i2c(c.args, kBus));
    const auto results = cli::runAll(runs, 5);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(results[i].out, cli::i2cGolden(cases[i].golden)) << cases[i].golden;
        expectCleanBus(results[i], cases[i].golden);
    }
}

// The grid looks the same whichever way an address was probed, so the proof is in the transcript:
// W marks a probe by write, R a probe by read. By default 0x20 is probed by write and 0x50 by
// read; -q makes both writes and -r makes both reads.
TEST(I2cToolDetect, ProbesByReadWhereI2cdetectDoesAndAsAsked) {
    struct Case {
        const char* mode;  // "" for the default
        const char* at20;  // how 0x20 (a quick-write address) and 0x50 (a read address) are probed
        const char* at50;
    };
    const std::vector<Case> cases = {
        {"", "addr 0x20 W ACK", "addr 0x50 R ACK"},
        {"-q", "addr 0x20 W ACK", "addr 0x50 W ACK"},
        {"-r", "addr 0x20 R ACK", "addr 0x50 R ACK"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-y", "detect", "--json", "0", "0x20", "0x50"};
        // The mode goes in after the first two arguments, giving for example "-y detect -q --json
        // 0 0x20 0x50". The default row has an empty mode and must skip this, or the tool would
        // get an empty argument.
        if (*c.mode) args.insert(args.begin() + 2, c.mode);
        runs.push_back(i2c(args, kBus));
    }
    const auto results = cli::runAll(runs, 3);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        const json found = json::parse(results[i].out);
        // The scan runs from 0x20 to 0x50 with both ends included, as the two devices sit exactly
        // on them. A braced list of plain numbers becomes a JSON array, so the order of the
        // addresses counts too.
        EXPECT_EQ(found["found"], json({0x20, 0x50}));
        EXPECT_EQ(found["first"], 0x20);
        const auto events = cli::busEventsIn(results[i].transcript);
        EXPECT_NE(std::find(events.begin(), events.end(), cases[i].at20), events.end()) << i;
        EXPECT_NE(std::find(events.begin(), events.end(), cases[i].at50), events.end()) << i;
        expectCleanBus(results[i], cases[i].mode);
    }
}

TEST(I2cToolRegisters, GetReadsBytesAndLittleEndianWords) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Words show the byte order: register 1 holds 0x61 and register 2 holds 0x76, so a word at 1
    // reads 0x7661, the lower register in the low byte. In the JSON row 29302 is 0x7276, with 0x76
    // from register 2 and 0x72 from register 3. Address 32 and register 1 in decimal must act as
    // 0x20 and 0x01 do. With no register given, both mode and register are null, not zero.
    const std::vector<Case> cases = {
        {{"-y", "get", "0", "0x20"}, "0x54\n"},  // no register: the byte at the pointer
        {{"-y", "get", "0", "0x20", "0x01"}, "0x61\n"},
        {{"-y", "get", "0", "0x20", "1", "b"}, "0x61\n"},
        {{"-y", "get", "0", "32", "0x01", "w"}, "0x7661\n"},
        {{"-y", "get", "0", "0x50", "0x02"}, "0xbe\n"},
        {{"-y", "get", "1", "0x48", "0x01"}, "0xa5\n"},
        {{"-y", "--json", "get", "0", "0x20", "0x02", "w"},
         R"({"address":32,"bus":0,"mode":"w","register":2,"value":29302})"
         "\n"},
        {{"-y", "--json", "get", "0", "0x20"},
         R"({"address":32,"bus":0,"mode":null,"register":null,"value":84})"
         "\n"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases)
        runs.push_back(i2c(c.args, kBus));
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(results[i].out, cases[i].out) << cases[i].args.back();
        expectCleanBus(results[i], cases[i].out);
    }
}

// The EEPROM keeps its memory in the state file, so a write shows in the next run.
TEST(I2cToolRegisters, SetWritesBytesAndWordsThatTheDeviceKeeps) {
    // mkstemp serves to get a name that no other process uses. The file it creates is closed and
    // removed at once, so that the first run finds no state at that path and not an empty file.
    char pattern[] = "/tmp/tavrel-i2c-state-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::remove(pattern);
    const std::string state = pattern;
    // Each call is a new process with the same state file, and it returns only when that process
    // has ended. The calls must stay in sequence: run in parallel, a get could read the state
    // before the set has stored it.
    auto run = [&](std::vector<std::string> args) {
        auto request = i2c(std::move(args), kBus);
        request.stateFile = state;
        return cli::run(request);
    };
    const auto set = run({"-y", "set", "0", "0x50", "0x10", "0x5a"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "");
    expectCleanBus(set, "set b");
    const auto setWord = run({"-y", "set", "0", "0x50", "0x20", "0xbeef", "w"});
    EXPECT_EQ(setWord.exitCode, 0) << setWord.err;
    const auto events = cli::busEventsIn(setWord.transcript);
    // std::search asks for these three events side by side: the register number, then 0xEF, then
    // 0xBE from the value 0xbeef. Finding each event somewhere in the transcript would not prove
    // their order.
    const std::vector<std::string> written = {"write 0x20 ACK", "write 0xEF ACK", "write 0xBE ACK"};
    EXPECT_NE(std::search(events.begin(), events.end(), written.begin(), written.end()),
              events.end())
        << "a word goes low byte first\n"
        << setWord.transcript;

    EXPECT_EQ(run({"-y", "get", "0", "0x50", "0x10"}).out, "0x5a\n");
    EXPECT_EQ(run({"-y", "get", "0", "0x50", "0x20", "w"}).out, "0xbeef\n");
    // This is a write as well as a check of the JSON output: it leaves 7 in register 0x11 (17),
    // which the transfer below reads back.
    EXPECT_EQ(run({"-y", "--json", "set", "0", "0x50", "0x11", "7"}).out,
              R"({"address":80,"bus":0,"mode":"b","register":17,"value":7})"
              "\n");
    // One read of three bytes runs across registers 0x0f to 0x11. It gives 0xff from 0x0f, which
    // no command here wrote, then 0x5a from the first set and 0x07 from the JSON set, so
    // neighbouring writes must not have disturbed each other.
    EXPECT_EQ(run({"-y", "transfer", "0", "w1@0x50", "0x0f", "r3"}).out, "0xff 0x5a 0x07\n");
    std::remove(state.c_str());
}

TEST(I2cToolDump, ByteAndWordGrids) {
    const auto results = cli::runAll(
        {i2c({"-y", "dump", "0", "0x20"}, kBus), i2c({"-y", "dump", "0", "0x20", "w"}, kBus),
         i2c({"-y", "--json", "dump", "1", "0x48"}, kBus)},
        3);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, cli::i2cGolden("dump_bytes"));
    EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
    EXPECT_EQ(results[1].out, cli::i2cGolden("dump_words"));
    for (const auto& result : results)
        expectCleanBus(result, "dump");
    // A 16-byte device: its pointer wraps, so register 0x12 reads its byte 0x02.
    EXPECT_EQ(results[2].exitCode, 0) << results[2].err;
    // A dump has 256 values however small the device is. With 16 bytes behind the pointer,
    // register 0x11 (17) comes down to 17 - 16 = 1 and must give the same 0xA5 as register 1.
    const json dump = json::parse(results[2].out);
    ASSERT_EQ(dump["values"].size(), 256u);
    EXPECT_EQ(dump["values"][1], 0xA5);
    EXPECT_EQ(dump["values"][0x11], 0xA5);
    EXPECT_EQ(dump["mode"], "b");
}

// Covers three parts of the message syntax. A message without @ keeps the address of the one
// before it. A value ending in + fills the rest of the message by counting up: w5 with 0x10 and
// 0x01+ sends 0x10 0x01 0x02 0x03 0x04. A value ending in = is accepted where it is already the
// last byte, as in w2 with 0x00 and 0x33=.
TEST(I2cToolTransfer, MessagesJoinedByRepeatedStartsPrintEachRead) {
    const auto results = cli::runAll(
        {i2c({"-y", "transfer", "0", "w3@0x20", "0x10", "0xca", "0xfe", "w1", "0x10", "r2",
              "r1@0x50"},
             kBus),
         i2c({"-y", "transfer", "0", "w5@0x20", "0x10", "0x01+", "w1@0x20", "0x10", "r4"}, kBus),
         i2c({"-y", "--json", "transfer", "0", "w2@0x20", "0x00", "0x33=", "r2@0x20"}, kBus)},
        3);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[0].out, "0xca 0xfe\n0xde\n");
    // The first command has four messages: w3, w1, r2 and r1. Joined in one transaction they make
    // one start, three restarts and one stop; a stop between messages would raise the counts of
    // start and stop.
    const auto events = cli::busEventsIn(results[0].transcript);
    EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1);
    EXPECT_EQ(results[1].out, "0x01 0x02 0x03 0x04\n");
    // The JSON form lists written messages too, where the text form prints reads only. The write
    // puts 51 (0x33) into register 0 and leaves the pointer at 1, so the read that follows returns
    // registers 1 and 2: 97 and 118, which are 0x61 and 0x76.
    EXPECT_EQ(results[2].out,
              R"({"bus":0,"messages":[{"address":32,"data":[0,51],"length":2,"read":false},)"
              R"({"address":32,"data":[97,118],"length":2,"read":true}]})"
              "\n");
    for (const auto& result : results)
        expectCleanBus(result, result.out);
}

TEST(I2cToolChipTypes, TheSameDevicesAnswerOnTypes4And6And8) {
    // Two device objects joined by a comma, not a JSON document by itself; oneChannel builds the
    // scenario around them for the chip type it is given.
    const std::string bus = R"({"kind": "register", "address": 32, "data": "54 61 76"},
                               {"kind": "eeprom", "address": 81, "data": "0a 0b"})";
    std::vector<cli::ToolRun> runs;
    for (unsigned type : {4u, 6u, 8u}) {
        // A type 4 chip has no three-phase clocking: near 400 kHz its SCL low
        // (half a bit) is shorter than fast mode allows, as the header says.
        const std::vector<const char*> rates =
            type == 4 ? std::vector<const char*>{"100000", "1000000"}
                      : std::vector<const char*>{"100000", "400000", "1000000"};
        for (const char* rate : rates) {
            // Each rate adds two runs, a detect and then a transfer, and the checks below rely on
            // that pairing. Type 4 has two rates and types 6 and 8 have three each, which makes 8
            // pairs or 16 runs.
            runs.push_back(i2c({"-y", "--rate", rate, "--json", "detect", "0"}, "",
                               cli::oneChannel(type, bus)));
            runs.push_back(i2c({"-y", "--rate", rate, "transfer", "0", "w1@0x20", "0x01", "r2",
                                "w1@0x51", "0x01", "r1"},
                               "", cli::oneChannel(type, bus)));
        }
    }
    const auto results = cli::runAll(runs, 8);
    // Even indexes are detects and i + 1 is the transfer at the same type and rate. The label
    // shows the scenario but not the rate, which follows from the run number: runs 0 to 3 are type
    // 4, so run 4 is type 6 at 100000.
    for (size_t i = 0; i < results.size(); i += 2) {
        const std::string what = "run " + std::to_string(i) + ": " + runs[i].scenarioJson;
        EXPECT_EQ(results[i].exitCode, 0) << what << results[i].err;
        EXPECT_EQ(json::parse(results[i].out)["found"], json({0x20, 0x51})) << what;
        EXPECT_EQ(results[i + 1].exitCode, 0) << what << results[i + 1].err;
        EXPECT_EQ(results[i + 1].out, "0x61 0x76\n0x0b\n") << what;
        expectCleanBus(results[i], what);
        expectCleanBus(results[i + 1], what);
    }
}

// The library's name and sentence for a data byte not acknowledged.
const std::string kDataByteRefused =
    "FT_FAILED_TO_WRITE_DEVICE: the device did not acknowledge a data byte: a register or "
    "command it lacks, or it is busy; check the register number and retry later\n";

// Standard error is compared whole, so a change of wording in the tool or in the library's status
// sentences must be made here too. Each row gives its scenario either as a file or as JSON text
// and leaves the other empty.
TEST(I2cToolFailures, EachFailureNamesItsStatusAndCauseAndExitsOne) {
    struct Case {
        std::vector<std::string> args;
        std::string scenarioFile;
        std::string scenarioJson;
        std::string err;  // standard error, whole
    };
    // Kept as a named string because the loop at the end compares each run's scenario with it to
    // tell which runs have SDA held low.
    const std::string stuck = cli::oneChannel(8, R"({"kind": "register", "address": 32},
                                                    {"kind": "stuck_sda"})");
    // nack_byte counts the data bytes after the address. In a register write byte 1 is the
    // register number and byte 2 the value, so the device at 32 takes the number and refuses the
    // value.
    const std::string refusing =
        cli::oneChannel(8, R"({"kind": "register", "address": 32, "nack_byte": 2},
                              {"kind": "register", "address": 33, "nack_byte": 1})");
    const std::string notFound =
        "FT_DEVICE_NOT_FOUND: no device acknowledged its address: nothing is there, it is "
        "unpowered, busy, or at another address; check the address, the wiring and the "
        "pull-ups\n";
    // A byte read and a word read of an absent device must fail with the same text, since both
    // stop at the address, before the width plays a part.
    const std::string absent = "tavrel-i2c: get: " + notFound;
    const std::string notIdle =
        "FT_OTHER_ERROR: the bus is not idle, SDA or SCL is held low (a stuck device, a missing "
        "pull-up or a short), or the MPSSE engine did not answer; check the bus, then plug the "
        "chip in again\n";
    // The prefix tells how far a command got: dump names the register, and transfer names the
    // message, counted from 1. In the transfer to 0x20, 0x21 and 0x20 again, the second message
    // finds no device, hence "message 2 of 3". Bad bus numbers and unknown serial numbers also
    // exit with 1 here, each with a hint at the command that lists the valid ones.
    const std::vector<Case> cases = {
        {{"-y", "get", "0", "0x21"}, kBus, "", absent},
        {{"-y", "get", "0", "0x21", "0x00", "w"}, kBus, "", absent},
        {{"-y", "dump", "0", "0x21"},
         kBus,
         "",
         // i2cdump's note on standard error when no mode is given
         "No size specified (using byte-data access)\ntavrel-i2c: dump: register 0x00: " +
             notFound},
        {{"-y", "transfer", "0", "w1@0x20", "0x00", "r1@0x21", "r1@0x20"},
         kBus,
         "",
         "tavrel-i2c: transfer: message 2 of 3: " + notFound},
        {{"-y", "set", "0", "0x20", "0x10", "0x01"},
         "",
         refusing,
         "tavrel-i2c: set: " + kDataByteRefused},
        {{"-y", "detect", "0"},
         "",
         stuck,
         "tavrel-i2c: detect: probing 0x08-0x77 failed: " + notIdle},
        {{"-y", "get", "0", "0x20", "0x00"}, "", stuck, "tavrel-i2c: get: " + notIdle},
        {{"-y", "transfer", "0", "w1@0x20", "0x00", "r1"},
         "",
         stuck,
         "tavrel-i2c: transfer: " + notIdle},
        {{"-y", "get", "2", "0x20"},
         kBus,
         "",
         "tavrel-i2c: get: there is no bus 2: the channels are buses 0 to 1 (see tavrel-i2c "
         "detect -l)\n"},
        {{"-y", "get", "VC000001", "0x20"},
         kBus,
         "",
         "tavrel-i2c: get: no channel has the serial number or description 'VC000001' (see "
         "tavrel-i2c list)\n"},
        {{"list"},
         "no_devices.json",
         "",
         "tavrel-i2c: list: no MPSSE-capable channel found (is the chip plugged in?)\n"},
        {{"-y", "detect", "0"},
         "no_capable_devices.json",
         "",
         "tavrel-i2c: detect: there is no bus 0: no MPSSE-capable channel found (is the chip "
         "plugged in?)\n"},
        {{"-y", "detect", "0"},
         "init_fails.json",
         "",
         "tavrel-i2c: detect: cannot initialise bus 0 (VA000001) at 100000 Hz: FT_IO_ERROR: the "
         "driver "
         "moved fewer bytes than asked: the USB link was disturbed or the chip was unplugged; "
         "check the cable and try again\n"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases)
        runs.push_back(i2c(c.args, c.scenarioFile, c.scenarioJson));
    const auto results = cli::runAll(runs, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 1) << cases[i].err;
        EXPECT_EQ(results[i].err, cases[i].err);
        // Nothing may be printed for a command that failed, not even the part that worked, so that
        // a script reading standard output cannot take it for a result.
        EXPECT_EQ(results[i].out, "") << cases[i].err;
        expectCleanBus(results[i], cases[i].err, runs[i].scenarioJson == stuck);
    }
}

// A channel that the driver will not open (status 3): the message names the
// causes a user can act on, the likeliest first, and how to reach a bus that
// the daemon holds, as the run was started: with --no-daemon, or looking for
// a daemon's socket where there is none.
TEST(I2cToolFailures, AChannelThatCannotBeOpenedNamesPermissionsTheSerialDriverAndTheDaemon) {
    // The text stops at an open bracket on purpose: each case adds its own advice, and the
    // comparison below adds the closing bracket and the newline.
    const std::string causes =
        "tavrel-i2c: detect: cannot open bus 0 (VA000001): FT_DEVICE_NOT_OPENED: the channel "
        "cannot be opened; the likely causes, in this order: (1) permissions: the user may not "
        "open the chip's USB device file: install the udev rule 60-tavrel.rules and be in the "
        "group plugdev (id -nG lists your groups; log in again after joining it); (2) the "
        "kernel's serial driver ftdi_sio has claimed the chip: unbind it or keep it off the chip "
        "(see doc/hardware.md); (3) another program has it open: close it, or, when that is the "
        "daemon tavrel-i2cd, reach the bus through it (";
    // A path that does not exist, given to both runs, so that the result does not depend on a
    // daemon or a socket setting on the machine that runs the tests. It also appears word for word
    // in the first advice.
    const std::string socket = "/nonexistent/tavrel/i2cd.sock";
    struct Case {
        std::vector<std::string> args;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {{"-y", "detect", "0"},
         "no daemon answers at " + socket + ": set TAVREL_I2CD_SOCKET to the socket it listens on"},
        {{"--no-daemon", "-y", "detect", "0"}, "run the command without --no-daemon"},
    };
    std::vector<cli::ToolRun> runs;
    for (const auto& c : cases) {
        runs.push_back(i2c(c.args, "open_fails.json"));
        runs.back().environment.push_back({"TAVREL_I2CD_SOCKET", socket});
    }
    const auto results = cli::runAll(runs, 2);
    // Windows has no udev rule, no serial driver to unbind and no daemon: its
    // own causes, the same on both command lines.
    const std::string windowsCauses =
        "tavrel-i2c: detect: cannot open bus 0 (VA000001): FT_DEVICE_NOT_OPENED: the channel "
        "cannot be opened; the likely causes, in this order: (1) another program has it open, "
        "also through the chip's virtual COM port: close that program; (2) the chip was "
        "unplugged or reset since it was listed: plug it in and see tavrel-i2c list\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, 1);
        EXPECT_EQ(results[i].err,
                  cli::windowsTool() ? windowsCauses : causes + cases[i].advice + ")\n");
        EXPECT_EQ(results[i].out, "");
        EXPECT_EQ(results[i].transcript, "") << "nothing reached the bus";
    }
}

// A device that refuses every register number: each register reads as XX,
// the grid is printed all the same, and the exit code says it failed.
TEST(I2cToolFailures, DumpShowsRegistersThatFailedAndExitsOne) {
    // With nack_byte 1 the device acknowledges its address but refuses the register number, so
    // each read fails after the device was found. That is why the error below is the one for a
    // data byte and not the one for a missing device.
    const auto result =
        cli::run(i2c({"-y", "dump", "0", "0x21"}, "",
                     cli::oneChannel(8, R"({"kind": "register", "address": 33, "nack_byte": 1})")));
    EXPECT_EQ(result.exitCode, 1);
    std::istringstream grid(result.out);
    std::string header, row;
    std::getline(grid, header);
    std::getline(grid, row);
    // Only the row for registers 0x00 to 0x0f is compared; the count in standard error, 256 of
    // 256, stands for the others. A failed register shows as XX in the hex part and as a single X
    // in the text column.
    EXPECT_EQ(row, "00: XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX    XXXXXXXXXXXXXXXX");
    EXPECT_EQ(result.err,
              "No size specified (using byte-data access)\ntavrel-i2c: dump: 256 of 256 reads "
              "failed, the first: " +
                  kDataByteRefused);
    // A refused byte is an ordinary event on a bus: 256 of them must cause no warning, and the bus
    // must still be left free.
    expectCleanBus(result, "dump");
}

}  // namespace
