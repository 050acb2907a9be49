// Fault sweep of a complete `tavrel 0x28 0x31` run. The call log of a clean
// run lists every driver call; each one in turn fails with every failing
// status its entry point can return, a read or a write also moves one byte
// fewer than asked, half of it and none at all, and a call that reports a
// count also overstates it by one. What the tool must then do follows from
// the call's role in the run (the stage the tool is in and what the call is
// for there), kept in one table. Every run is also checked for what no run
// may do: crash, hang, print anything but a way the tool's run can go, or
// print "success." for a command that did not reach the sensor.
//
// Then each run's exit code and output are held against what the sensor did
// (its state file and the bus transcript). A run that ends with exit code 0
// and the output of a clean run must have had the sensor carry out all three
// commands. The other ways in which the two can disagree come from the tool's
// own prescribed flow; they are named classes here, and any other
// disagreement fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "observer_text.h"
#include "tool_run.h"
#include "tool_trace.h"

namespace {

using cli::Stage;
using cli::StageInstance;
using Json = nlohmann::json;

// ---- The failing statuses each entry point can return -------------------------------------
// 4 (I/O error) from every call, 1 (invalid handle) from every call on a
// handle, and the ones particular to the call.
const std::map<std::string, std::vector<unsigned>>& failingStatuses() {
    static const std::map<std::string, std::vector<unsigned>> statuses = {
        {"FT_CreateDeviceInfoList", {4, 18}},  // 18: other error
        {"FT_GetDeviceInfoList", {4, 19}},     // 19: device list not ready
        {"FT_Open", {2, 3, 4}},                // device not found, not opened
        {"FT_Close", {1, 4}},
        {"FT_ResetDevice", {1, 4}},
        {"FT_Purge", {1, 4}},
        {"FT_SetUSBParameters", {1, 4, 6}},  // 6: invalid parameter
        {"FT_SetChars", {1, 4}},
        {"FT_SetTimeouts", {1, 4}},
        {"FT_SetLatencyTimer", {1, 4, 6}},
        {"FT_SetBitMode", {1, 4, 17}},  // 17: not supported
        {"FT_GetQueueStatus", {1, 4}},
        {"FT_Read", {1, 4}},
        {"FT_Write", {1, 4, 10}},  // 10: failed to write device
        {"FT_GetDeviceInfo", {1, 4}},
    };
    return statuses;
}

// ---- The roles of the calls and what each kind of fault there leads to ------------------

// What a call is for within its stage.
enum class Part {
    DeviceCount,   // FT_CreateDeviceInfoList
    DeviceList,    // FT_GetDeviceInfoList
    OpenDevice,    // FT_Open
    InitCall,      // any call of the initialisation but the one below
    SecondProbe,   // the 0xAB echo probe, written once
    PinWrite,      // the three bytes of FT_WriteGPIO
    Purge,         // the device write's purge
    Stream,        // the fast write's one USB write
    AddressAck,    // the fast write's read of the address acknowledge
    DataAcks,      // the fast write's read of the data acknowledges
    Start,         // the byte-by-byte read's start condition
    AddressByte,   // its address byte, 12 bytes
    AddressReply,  // the one-byte answer to it
    ByteRequest,   // the 12-byte read-byte stream
    Byte,          // the byte read
    CloseDevice,   // FT_Close
};

const char* partName(Part part) {
    switch (part) {
        case Part::DeviceCount:
            return "device count";
        case Part::DeviceList:
            return "device list";
        case Part::OpenDevice:
            return "open";
        case Part::InitCall:
            return "set-up call";
        case Part::SecondProbe:
            return "second echo probe";
        case Part::PinWrite:
            return "pin write";
        case Part::Purge:
            return "purge";
        case Part::Stream:
            return "stream";
        case Part::AddressAck:
            return "address acknowledge";
        case Part::DataAcks:
            return "data acknowledges";
        case Part::Start:
            return "start";
        case Part::AddressByte:
            return "address byte";
        case Part::AddressReply:
            return "address answer";
        case Part::ByteRequest:
            return "read-byte stream";
        case Part::Byte:
            return "byte read";
        case Part::CloseDevice:
            return "close";
    }
    return "?";
}

enum class Fault {
    Status,     // the call fails with a status
    Short,      // a read or write moves one byte fewer than asked
    Half,       // half of it (where that differs from one fewer and from none)
    None,       // none of it
    Overstate,  // the call reports a count one more than the truth
};

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::Status:
            return "status";
        case Fault::Short:
            return "short";
        case Fault::Half:
            return "half";
        case Fault::None:
            return "none";
        case Fault::Overstate:
            return "overstate";
    }
    return "?";
}

// The entry points that report a count.
bool reportsACount(const std::string& entry) {
    return entry == "FT_CreateDeviceInfoList" || entry == "FT_GetDeviceInfoList" ||
           entry == "FT_GetQueueStatus" || entry == "FT_Read" || entry == "FT_Write";
}

struct Outcome {
    enum Kind {
        NotApplicable,  // the call cannot have this fault
        Report,         // the failure report of `at` (the faulted stage when unset)
        Completes,      // the complete run's output, exit code 0
        GoesOn,         // the run goes on with a stream the chip got cut short: any way
                        // the run can go, the Parts do not settle which
    } kind = NotApplicable;
    std::optional<unsigned> status;  // Report: unset means the fault's own status
    std::optional<StageInstance> at;
};

Outcome report(std::optional<unsigned> status = std::nullopt) {
    return {Outcome::Report, status, std::nullopt};
}
Outcome reportAt(StageInstance at, unsigned status) {
    return {Outcome::Report, status, at};
}
const Outcome completes{Outcome::Completes};
const Outcome goesOn{Outcome::GoesOn};
const Outcome none{};

struct Role {
    Stage stage;
    Part part;
    Outcome onStatus;  // a failing status
    Outcome onShort;   // a read or write that moves fewer bytes than asked, but some
    Outcome onNone;    // a read or write that moves none
    const char* why;
};

// The table. Counts moved are compared by the byte primitives and the fast
// transfers (a short write or read there is status 4); the set-up and GPIO
// take what the driver says it moved and go on.
const std::vector<Role>& roles() {
    static const StageInstance firstResponse{Stage::ResponseRead, 1};
    static const std::vector<Role> table = {
        {Stage::Count, Part::DeviceCount, report(), none, none, "count: report 165"},
        {Stage::Count, Part::DeviceList, report(), none, none, "count: report 165"},
        {Stage::Info, Part::DeviceCount, report(), none, none, "info: report 173"},
        {Stage::Info, Part::DeviceList, report(), none, none, "info: report 173"},
        {Stage::Open, Part::DeviceCount, report(), none, none, "open: report 187"},
        {Stage::Open, Part::DeviceList, report(), none, none, "open: report 187"},
        {Stage::Open, Part::OpenDevice, report(), none, none, "open: report 187"},
        {Stage::Init, Part::InitCall, report(), goesOn, goesOn,
         "every failing set-up step ends the initialisation (report 191); counts are not "
         "compared there"},
        {Stage::Init, Part::SecondProbe, report(), none, report(0x12),
         "sent once: lost, it is never echoed, and the 4097 polls end with status 18"},
        {Stage::PinOff, Part::PinWrite, completes, goesOn, completes,
         "status not looked at; the sensor is still unpowered from the reset"},
        {Stage::PinOn, Part::PinWrite, reportAt(firstResponse, 0x2), goesOn,
         reportAt(firstResponse, 0x2),
         "status not looked at; the sensor stays unpowered, the fast write takes no "
         "acknowledge, and the first response read finds no device (report 126, status 2)"},
        {Stage::CommandWrite, Part::Purge, completes, none, none, "status not looked at"},
        {Stage::CommandWrite, Part::Stream, report(), report(0x4), report(0x4),
         "report 111; a fast write the driver took only in part is status 4"},
        {Stage::CommandWrite, Part::AddressAck, report(), none, report(0x4),
         "report 111; a missing acknowledge byte is status 4"},
        {Stage::CommandWrite, Part::DataAcks, report(), report(0x4), report(0x4),
         "report 111; acknowledges that come short are status 4"},
        {Stage::ResponseRead, Part::Start, report(), goesOn, report(0x2),
         "report 126; the start stream's count is not looked at, and without any start "
         "the sensor does not take the address byte"},
        {Stage::ResponseRead, Part::AddressByte, report(), report(0x4), report(0x4),
         "report 126; a short byte-primitive write is status 4"},
        {Stage::ResponseRead, Part::AddressReply, report(), none, report(0x4),
         "report 126; no byte read is status 4"},
        {Stage::ResponseRead, Part::ByteRequest, report(), report(0x4), report(0x4),
         "report 126; a short byte-primitive write is status 4"},
        {Stage::ResponseRead, Part::Byte, report(), none, report(0x4),
         "report 126; no byte read is status 4"},
        {Stage::LeaveCommand, Part::Purge, completes, none, none, "status not looked at"},
        {Stage::LeaveCommand, Part::Stream, report(), report(0x4), report(0x4),
         "report 111; a fast write the driver took only in part is status 4"},
        {Stage::LeaveCommand, Part::AddressAck, report(), none, report(0x4),
         "report 111; a missing acknowledge byte is status 4"},
        {Stage::LeaveCommand, Part::DataAcks, report(), report(0x4), report(0x4),
         "report 111; acknowledges that come short are status 4"},
        {Stage::FinalPinOff, Part::PinWrite, completes, completes, completes,
         "status not looked at"},
        {Stage::Close, Part::CloseDevice, completes, none, none, "status not looked at"},
    };
    return table;
}

const Role& roleOf(Stage stage, Part part) {
    for (const auto& role : roles()) {
        if (role.stage == stage && role.part == part) return role;
    }
    throw std::logic_error(std::string("no role for ") + cli::stageName(stage) + ", " +
                           partName(part));
}

// ---- The calls of a clean run, with their roles ---------------------------------------------

struct DriverCall {
    unsigned seq;
    std::string entry;
    unsigned ordinal;  // among the calls of the same entry point, from 1
    unsigned bytes;    // FT_Write: count, FT_Read: wanted; else 0
    StageInstance at;
    Part part;
};

std::vector<Json> parseLog(const std::string& text) {
    std::vector<Json> calls;
    for (const auto& line : observer_text::lines(text)) {
        if (!line.empty()) calls.push_back(Json::parse(line));
    }
    return calls;
}

// Walks the clean run's call log through the tool's stages.
std::vector<DriverCall> rolesOfCalls(const std::vector<Json>& log) {
    size_t firstOpen = log.size();
    unsigned listings = 0;  // FT_CreateDeviceInfoList calls before FT_Open
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].at("call") == "FT_Open") {
            firstOpen = i;
            break;
        }
        if (log[i].at("call") == "FT_CreateDeviceInfoList") ++listings;
    }

    std::vector<DriverCall> calls;
    std::map<std::string, unsigned> ordinals;
    StageInstance at{Stage::Count};
    Part part = Part::DeviceCount;
    unsigned listing = 0, pinWrites = 0, commands = 0, responses = 0;
    bool initialising = false;  // from the open to the three-phase command
    for (size_t i = 0; i < log.size(); ++i) {
        const std::string entry = log[i].at("call");
        const std::string data = log[i].value("data", "");
        const unsigned bytes = entry == "FT_Write"  ? log[i].at("count").get<unsigned>()
                               : entry == "FT_Read" ? log[i].at("wanted").get<unsigned>()
                                                    : 0;
        if (i < firstOpen) {
            if (entry == "FT_CreateDeviceInfoList") ++listing;
            at = {listing == 1 ? Stage::Count : listing == listings ? Stage::Open : Stage::Info};
            part = entry == "FT_CreateDeviceInfoList" ? Part::DeviceCount : Part::DeviceList;
        } else if (entry == "FT_Open") {
            at = {Stage::Open};
            part = Part::OpenDevice;
            initialising = true;
        } else if (initialising) {
            at = {Stage::Init};
            part = data == "ab" ? Part::SecondProbe : Part::InitCall;
            initialising = !(entry == "FT_Write" && data == "8c");
        } else if (entry == "FT_Write" && bytes == 3 && data.rfind("82", 0) == 0) {
            ++pinWrites;
            at = {pinWrites == 1   ? Stage::PinOff
                  : pinWrites == 2 ? Stage::PinOn
                                   : Stage::FinalPinOff};
            part = Part::PinWrite;
        } else if (entry == "FT_Purge") {
            ++commands;
            at = commands < 3 ? StageInstance{Stage::CommandWrite, static_cast<int>(commands)}
                              : StageInstance{Stage::LeaveCommand};
            part = Part::Purge;
        } else if (entry == "FT_Write" && bytes == 93) {
            ++responses;
            at = {Stage::ResponseRead, static_cast<int>(responses)};
            part = Part::Start;
        } else if (entry == "FT_Close") {
            at = {Stage::Close};
            part = Part::CloseDevice;
        } else if (at.stage == Stage::CommandWrite || at.stage == Stage::LeaveCommand) {
            part = entry == "FT_Write"    ? Part::Stream
                   : part == Part::Stream ? Part::AddressAck
                                          : Part::DataAcks;
        } else if (at.stage == Stage::ResponseRead) {
            if (entry == "FT_Write") {
                part = part == Part::Start ? Part::AddressByte : Part::ByteRequest;
            } else {
                part = part == Part::AddressByte ? Part::AddressReply : Part::Byte;
            }
        } else {
            throw std::logic_error("a call of the clean run that no stage makes: " + log[i].dump());
        }
        calls.push_back(
            {log[i].at("seq").get<unsigned>(), entry, ++ordinals[entry], bytes, at, part});
    }
    return calls;
}

// ---- The cases --------------------------------------------------------------------------------

struct Case {
    DriverCall call;
    Fault fault;
    unsigned status = 0;  // Fault::Status
    unsigned moved = 0;   // Short, Half, None: the bytes the driver takes or delivers
    Outcome expected;
    std::string name() const {
        std::ostringstream text;
        text << "call " << call.seq << " (" << call.entry << " #" << call.ordinal << ", "
             << cli::describe(call.at) << ", " << partName(call.part) << "), " << faultName(fault);
        if (fault == Fault::Status) text << " " << status;
        if (fault == Fault::Short || fault == Fault::Half || fault == Fault::None)
            text << " (" << moved << " of " << call.bytes << " bytes)";
        return text.str();
    }
};

std::string scenario(const std::optional<Case>& c) {
    Json device = {{"type", 8},
                   {"locid", 17},
                   {"flags", 2},
                   {"id", 264},
                   {"serial", "VA000001"},
                   {"description", "Virtual MPSSE channel"},
                   {"bus", Json::array({{{"kind", "sensor"}, {"address", 40}, {"power_pin", 0}}})}};
    Json scenario = {{"devices", Json::array({device})}};
    if (c) {
        Json fault = {{"call", c->call.entry}, {"nth", c->call.ordinal}};
        if (c->fault == Fault::Status) {
            fault["status"] = c->status;
        } else if (c->fault == Fault::Overstate) {
            fault["overstate"] = 1;
        } else {
            fault[c->call.entry == "FT_Write" ? "take" : "deliver"] = c->moved;
        }
        scenario["faults"] = Json::array({fault});
    }
    return scenario.dump();
}

// Every fault of every call: for the Windows build, every role once (its first
// call, the first command and response) with every fault, since each run
// there starts a wine process.
std::vector<Case> cases(const std::vector<DriverCall>& calls, bool everyCall) {
    std::vector<Case> out;
    std::set<std::tuple<Stage, Part, std::string>> covered;
    for (const auto& call : calls) {
        if (!everyCall && !covered.insert({call.at.stage, call.part, call.entry}).second) continue;
        const Role& role = roleOf(call.at.stage, call.part);
        for (unsigned status : failingStatuses().at(call.entry))
            out.push_back({call, Fault::Status, status, 0, role.onStatus});
        if (call.entry == "FT_Write" || call.entry == "FT_Read") {
            if (call.bytes > 1)
                out.push_back({call, Fault::Short, 0, call.bytes - 1, role.onShort});
            if (call.bytes > 2) out.push_back({call, Fault::Half, 0, call.bytes / 2, role.onShort});
            out.push_back({call, Fault::None, 0, 0, role.onNone});
        }
        // The library bounds every count by what it asked for: the run goes
        // any way it can, and the comparison with the sensor judges it.
        if (reportsACount(call.entry)) out.push_back({call, Fault::Overstate, 0, 0, goesOn});
    }
    return out;
}

// A run's transcript holds one event a line, the times already left out.
std::vector<std::string> warningsOf(const std::string& transcript) {
    return observer_text::warnings(observer_text::lines(transcript));
}

// Checks one run against its case; empty when it holds.
std::string check(const Case& c, const cli::ToolResult& result,
                  const std::vector<std::string>& cleanWarnings) {
    const cli::RunPath path = cli::followRun(result);
    if (!path.problem.empty()) return path.problem;
    if (!result.err.empty()) return "standard error: " + result.err;

    std::string expected;
    switch (c.expected.kind) {
        case Outcome::NotApplicable:
            return "no outcome in the table for this fault";
        case Outcome::Report:
            expected = cli::reportedOutput(c.expected.at.value_or(c.call.at),
                                           c.expected.status.value_or(c.status));
            break;
        case Outcome::Completes:
            expected = cli::completeOutput();
            break;
        case Outcome::GoesOn:
            break;
    }
    if (!expected.empty() && result.out != expected) {
        return "printed:\n" + result.out + "instead of:\n" + expected;
    }
    // A failing status or an overstated count cuts no stream short: only the
    // bus warnings of the clean run's prescribed streams may appear. A cut
    // stream is a fault of the bus on purpose.
    if (c.fault == Fault::Status || c.fault == Fault::Overstate) {
        for (const auto& warning : warningsOf(result.transcript)) {
            if (std::find(cleanWarnings.begin(), cleanWarnings.end(), warning) ==
                cleanWarnings.end()) {
                return "bus " + warning;
            }
        }
    }
    return "";
}

// ---- The tool's outcome held against what the sensor did ---------------------------------

// What the sensor did in one run: from the bus transcript, and the stored
// address from its state file.
struct SensorFacts {
    bool enteredCommandMode = false;
    bool storedNewAddress = false;
    bool leftCommandMode = false;
    bool poweredAtEnd = false;
    bool carriedOutAllThree() const {
        return enteredCommandMode && storedNewAddress && leftCommandMode;
    }
};

SensorFacts sensorFacts(const cli::ToolResult& result) {
    SensorFacts facts;
    for (const auto& line : observer_text::lines(result.transcript)) {
        if (line == "note sensor 0x28 entered command mode") facts.enteredCommandMode = true;
        if (line == "note sensor 0x28 left command mode") facts.leftCommandMode = true;
        if (line.rfind("note sensor 0x28 powered up", 0) == 0) facts.poweredAtEnd = true;
        if (line == "note sensor 0x28 powered down") facts.poweredAtEnd = false;
    }
    // The state file exists once a driver call has run; it holds the
    // sensor's address once the sensor has stored one.
    const std::string& state = result.collected.at(0);
    if (!state.empty()) {
        const Json parsed = Json::parse(state);
        facts.storedNewAddress = parsed.contains("sensors") &&
                                 parsed.at("sensors").at("VA000001/bus0").at("address") == 0x31;
    }
    return facts;
}

// How a run's outcome and the sensor's state relate.
enum class Agreement {
    Agrees,
    // Exit code 0 and the output of a clean run, but the sensor did not carry
    // out all three commands: the failure was passed off as success.
    CleanRunWithoutTheCommands,
    // The tool's prescribed flow: it prints "Failed: stale." and goes on, and
    // ends with exit code 0.
    GoesOnAfterStale,
    // It prints "failed." for the new address and ends with exit code 0.
    ExitsZeroAfterFailed,
    // The clean run's output and exit code, all three commands carried out,
    // but the final power-off write failed unseen: the sensor stays powered.
    FinalPowerOffUnchecked,
    // A failure report (exit code 1) for a step after the sensor had stored
    // the new address (the second response read, the leave command).
    ReportAfterTheAddressWasStored,
};

const char* agreementName(Agreement agreement) {
    switch (agreement) {
        case Agreement::Agrees:
            return "agrees with the sensor";
        case Agreement::CleanRunWithoutTheCommands:
            return "clean run without the sensor carrying out all three commands";
        case Agreement::GoesOnAfterStale:
            return "goes on after \"Failed: stale.\" and exits 0";
        case Agreement::ExitsZeroAfterFailed:
            return "exits 0 after \"failed.\"";
        case Agreement::FinalPowerOffUnchecked:
            return "final power-off write unchecked, the sensor stays powered";
        case Agreement::ReportAfterTheAddressWasStored:
            return "failure report although the new address was stored";
    }
    return "?";
}

// Called for runs that followRun found to be a way the tool's run can go.
Agreement agreementOf(const cli::RunPath& path, const SensorFacts& sensor) {
    if (path.reportedAt) {
        return sensor.storedNewAddress ? Agreement::ReportAfterTheAddressWasStored
                                       : Agreement::Agrees;
    }
    const auto& failed = path.failedResponses;
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
        return Agreement::GoesOnAfterStale;
    }
    if (!failed.empty()) return Agreement::ExitsZeroAfterFailed;
    if (!sensor.carriedOutAllThree()) return Agreement::CleanRunWithoutTheCommands;
    return sensor.poweredAtEnd ? Agreement::FinalPowerOffUnchecked : Agreement::Agrees;
}

// The single faults of the summary's count: every call failing with status 4,
// reads and writes moving half or none, counting calls overstating by one.
bool amongTheCountedFaults(const Case& c) {
    switch (c.fault) {
        case Fault::Status:
            return c.status == 4;
        case Fault::Short:
            return c.call.bytes == 2;  // one byte fewer is half of two
        case Fault::Half:
        case Fault::None:
        case Fault::Overstate:
            return true;
    }
    return false;
}

// Most of a run that gets past the first pin write is the tool's two busy
// waits for the calendar clock's next second, which end on the clock, not
// when the CPU has done some work: the more runs wait side by side, the less
// time and CPU the sweep takes, also on two cores.
constexpr unsigned RUNS_SIDE_BY_SIDE = 16;

TEST(FaultSweep, EveryDriverCallOfACompleteRunFailsInTurnAsItsRoleSays) {
    const cli::ToolResult clean = cli::run(
        {.args = {"0x28", "0x31"}, .scenarioJson = scenario(std::nullopt), .timeoutSeconds = 60});
    ASSERT_EQ(clean.out, cli::completeOutput());
    ASSERT_EQ(clean.exitCode, 0);
    const auto calls = rolesOfCalls(parseLog(clean.callLog));
    ASSERT_FALSE(calls.empty());
    const auto cleanWarnings = warningsOf(clean.transcript);

    const std::vector<Case> sweep = cases(calls, !cli::windowsTool());
    std::vector<cli::ToolRun> runs;
    for (const auto& c : sweep) {
        runs.push_back({.args = {"0x28", "0x31"},
                        .scenarioJson = scenario(c),
                        .stateFile = "state.json",
                        .collect = {"state.json"},
                        .timeoutSeconds = cli::windowsTool() ? 180 : 60});
    }
    const auto results = cli::runAll(runs, RUNS_SIDE_BY_SIDE);

    std::map<std::string, unsigned> tally;
    std::map<Agreement, unsigned> agreements, countedAgreements, withAddressStored;
    unsigned counted = 0;
    for (size_t i = 0; i < sweep.size(); ++i) {
        const Case& c = sweep[i];
        EXPECT_NE(c.expected.kind, Outcome::NotApplicable) << c.name();
        const std::string problem = check(c, results[i], cleanWarnings);
        EXPECT_EQ(problem, "") << c.name() << " (" << roleOf(c.call.at.stage, c.call.part).why
                               << ")";
        const cli::RunPath path = cli::followRun(results[i]);
        ++tally[path.completed    ? "completed"
                : path.reportedAt ? "report of " + cli::describe(*path.reportedAt)
                                  : "other"];
        if (!path.problem.empty()) continue;

        const SensorFacts sensor = sensorFacts(results[i]);
        const Agreement agreement = agreementOf(path, sensor);
        EXPECT_NE(agreement, Agreement::CleanRunWithoutTheCommands)
            << c.name() << ": " << agreementName(agreement);
        ++agreements[agreement];
        if (sensor.storedNewAddress) ++withAddressStored[agreement];
        if (amongTheCountedFaults(c)) {
            ++counted;
            ++countedAgreements[agreement];
        }
    }
    std::printf("fault sweep: %zu driver calls, %zu runs\n", calls.size(), sweep.size());
    for (const auto& [end, count] : tally)
        std::printf("fault sweep:   %4u ended with %s\n", count, end.c_str());
    std::printf(
        "fault sweep: the outcome held against the sensor: runs, of them with the new "
        "address stored, and among the %u runs of status 4, half, none and overstated "
        "counts:\n",
        counted);
    for (const auto& [agreement, count] : agreements) {
        std::printf("fault sweep:   %4u %4u %4u %s\n", count, withAddressStored[agreement],
                    countedAgreements[agreement], agreementName(agreement));
    }
}

// The chip unplugged at each call of a clean run from the open on, in turn: that call and
// every later one on its handle fail, and it leaves the list. The run must
// report a failure, never pass one off as success: a failure report (exit
// code 1) for every call up to the leave command; the final power-off's
// status and the close's are not looked at.
TEST(FaultSweep, UnpluggingAtEveryDriverCallIsReportedAsAFailure) {
    const cli::ToolResult clean = cli::run(
        {.args = {"0x28", "0x31"}, .scenarioJson = scenario(std::nullopt), .timeoutSeconds = 60});
    ASSERT_EQ(clean.exitCode, 0);
    const auto calls = rolesOfCalls(parseLog(clean.callLog));
    ASSERT_FALSE(calls.empty());

    std::vector<DriverCall> unplugged;
    std::set<std::pair<Stage, Part>> covered;
    std::vector<cli::ToolRun> runs;
    for (const auto& call : calls) {
        // A chip gone before the listings is no chip at all: the tool's runs
        // without a channel have tests of their own.
        if (call.part == Part::DeviceCount || call.part == Part::DeviceList) continue;
        if (cli::windowsTool() && !covered.insert({call.at.stage, call.part}).second) continue;
        Json withRule = Json::parse(scenario(std::nullopt));
        withRule["faults"] = Json::array(
            {{{"call", call.entry}, {"nth", call.ordinal}, {"unplug", true}, {"device", 0}}});
        unplugged.push_back(call);
        runs.push_back({.args = {"0x28", "0x31"},
                        .scenarioJson = withRule.dump(),
                        .stateFile = "state.json",
                        .collect = {"state.json"},
                        .timeoutSeconds = cli::windowsTool() ? 180 : 60});
    }
    const auto results = cli::runAll(runs, RUNS_SIDE_BY_SIDE);

    std::map<std::string, unsigned> tally;
    for (size_t i = 0; i < unplugged.size(); ++i) {
        const DriverCall& call = unplugged[i];
        const std::string name = "unplugged at call " + std::to_string(call.seq) + " (" +
                                 call.entry + ", " + cli::describe(call.at) + ", " +
                                 partName(call.part) + ")";
        const cli::RunPath path = cli::followRun(results[i]);
        ASSERT_EQ(path.problem, "") << name;
        EXPECT_EQ(results[i].err, "") << name;
        EXPECT_NE(agreementOf(path, sensorFacts(results[i])), Agreement::CleanRunWithoutTheCommands)
            << name;
        if (call.at.stage < Stage::FinalPinOff) {
            EXPECT_TRUE(path.reportedAt.has_value()) << name << ":\n" << results[i].out;
            EXPECT_EQ(results[i].exitCode, 1) << name;
        }
        ++tally[path.completed    ? "completed"
                : path.reportedAt ? "report of " + cli::describe(*path.reportedAt) + " status " +
                                        std::to_string(path.reportedStatus)
                                  : "other"];
    }
    for (const auto& [end, count] : tally)
        std::printf("unplugging sweep:   %4u ended with %s\n", count, end.c_str());
}

}  // namespace
