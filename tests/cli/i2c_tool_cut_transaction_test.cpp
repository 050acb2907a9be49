// A tavrel-i2c run cut off in the middle of its transaction, and the next,
// fault-free run in a new process on the same bus. Through the adapter's
// state file the chip and the devices stay as the cut left them (a device
// inside a write may hold its acknowledge low, an engine command may wait for
// its parameters), as a real chip and bus would. The first run's transaction
// write is cut at every command boundary that changes something (and inside
// each such command): the first run must report its failure (with no warning
// but those of the transaction it breaks off), the second must succeed
// without a warning, and no byte of device memory may
// change but the bytes the two runs were asked to write, at their own
// addresses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "i2c_tool_support.h"
#include "observer_text.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// The device memory a run may touch: a bus position, its key in the state
// file, and the section that holds its memory.
struct Target {
    size_t position;
    const char* section;  // "transactions" (register devices) or "eeproms"
};

struct Case {
    std::string name;
    std::vector<std::string> first, second;  // the arguments after "-y"
    Target target;
    std::map<unsigned, uint8_t> mayLand;   // the first run's bytes
    std::map<unsigned, uint8_t> mustLand;  // the second run's bytes
    std::string secondOut;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Target kRegister{0, "transactions"};
const Target kEeprom{1, "eeproms"};

const std::vector<Case> kCases = {
    {"set_register",
     {"set", "0", "0x20", "0x10", "0x5a"},
     {"set", "0", "0x20", "0x30", "0xa5"},
     kRegister,
     {{0x10, 0x5a}},
     {{0x30, 0xa5}},
     ""},
    {"set_eeprom",
     {"set", "0", "0x50", "0x10", "0x5a"},
     {"set", "0", "0x50", "0x30", "0xa5"},
     kEeprom,
     {{0x10, 0x5a}},
     {{0x30, 0xa5}},
     ""},
    {"get_register",
     {"get", "0", "0x20", "0x05"},
     {"get", "0", "0x20", "0x01"},
     kRegister,
     {},
     {},
     "0x61\n"},
};

json busScenario() {
    return json::parse(
        observer_text::fileText(cli::setting("TAVREL_CLI_DIR") + "/scenarios/tavrel-i2c/bus.json"));
}

// The scenario's memory of the device at `position` on channel 0.
Bytes initialMemory(const json& scenario, size_t position) {
    const json& device = scenario.at("devices").at(0).at("bus").at(position);
    Bytes memory(device.at("size").get<size_t>(), device.at("kind") == "eeprom" ? 0xFF : 0x00);
    std::istringstream data(device.at("data").get<std::string>());
    unsigned value = 0;
    for (size_t i = 0; data >> std::hex >> value; ++i)
        memory.at(i) = static_cast<uint8_t>(value);
    return memory;
}

Bytes fromHex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The largest FT_Write of a run: its transaction's stream.
Bytes transactionWrite(const std::string& callLog) {
    Bytes largest;
    for (const auto& line : observer_text::lines(callLog)) {
        const json call = json::parse(line);
        if (call.at("call") != "FT_Write") continue;
        Bytes data = fromHex(call.at("data").get<std::string>());
        if (data.size() > largest.size()) largest = std::move(data);
    }
    return largest;
}

// The length of an MPSSE command of the library's streams; a byte the engine
// answers as a bad command (the streams' 0xAA check) stands alone.
size_t commandLength(uint8_t opcode) {
    switch (opcode) {
        case 0x80:
        case 0x82:
        case 0x86:
        case 0x12:
        case 0x13:
        case 0x9E:
            return 3;
        case 0x22:
            return 2;
        default:
            return 1;
    }
}

// Where to cut: before each command that differs from the one before it or
// from the one after it (the ends of a run of one repeated pin state), and
// inside each such command, where the engine waits for the rest.
std::vector<uint32_t> cutPoints(const Bytes& stream) {
    std::vector<std::pair<size_t, size_t>> commands;  // start, length
    for (size_t at = 0; at < stream.size(); at += commands.back().second)
        commands.emplace_back(at, std::min(commandLength(stream[at]), stream.size() - at));
    const auto same = [&](size_t a, size_t b) {
        return commands[a].second == commands[b].second &&
               std::equal(stream.begin() + commands[a].first,
                          stream.begin() + commands[a].first + commands[a].second,
                          stream.begin() + commands[b].first);
    };
    std::vector<uint32_t> points;
    for (size_t i = 0; i < commands.size(); ++i) {
        const bool repeated = i > 0 && same(i - 1, i) && i + 1 < commands.size() && same(i, i + 1);
        if (repeated) continue;
        for (size_t offset = 0; offset < commands[i].second; ++offset)
            points.push_back(static_cast<uint32_t>(commands[i].first + offset));
    }
    return points;
}

cli::ToolRun toolRun(const std::vector<std::string>& args, const json& scenario,
                     const std::string& stateFile) {
    std::vector<std::string> all = {"-y"};
    all.insert(all.end(), args.begin(), args.end());
    cli::ToolRun run = cli::i2c(all, "", scenario.dump());
    run.stateFile = stateFile;
    return run;
}

// What is wrong after the two runs of one cut, or "".
std::string checkCut(const Case& c, const json& scenario, uint32_t count, uint32_t take) {
    char pattern[] = "/tmp/tavrel-cut-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "no temporary folder";
    const std::string stateFile = std::string(pattern) + "/state.json";
    json cut = scenario;
    cut["faults"] =
        json::array({{{"call", "FT_Write"}, {"count", count}, {"nth", 1}, {"take", take}}});
    const auto first = cli::run(toolRun(c.first, cut, stateFile));
    const auto second = cli::run(toolRun(c.second, scenario, stateFile));
    const std::string state = observer_text::fileText(stateFile);
    std::filesystem::remove_all(pattern);

    std::string problem;
    const auto add = [&](const std::string& text) {
        problem += (problem.empty() ? "" : "; ") + text;
    };
    if (first.exitCode == 0) add("the cut run reported success");
    // The cut run leaves a transaction in the middle of a byte on purpose:
    // the start or stop that ends it is that, and nothing else may show.
    for (const std::string& warning : cli::warningsIn(first.transcript)) {
        if (warning.find("condition inside a byte") != std::string::npos ||
            warning.find("acknowledged the last byte read") != std::string::npos) {
            continue;
        }
        add("cut run: " + warning);
        break;
    }
    if (second.exitCode != 0) add("the next run failed (" + std::to_string(second.exitCode) + ")");
    if (second.out != c.secondOut) add("the next run printed '" + second.out + "'");
    if (!cli::warningsIn(second.transcript).empty())
        add("next run: " + cli::warningsIn(second.transcript)[0]);

    const Bytes before = initialMemory(scenario, c.target.position);
    Bytes after = before;
    const json saved = state.empty() ? json::object() : json::parse(state);
    const std::string key = "VA000001/bus" + std::to_string(c.target.position);
    if (saved.contains(c.target.section) && saved[c.target.section].contains(key)) {
        after = fromHex(saved[c.target.section][key].at("memory").get<std::string>());
    }
    for (unsigned at = 0; at < before.size() && at < after.size(); ++at) {
        if (after[at] == before[at]) continue;
        const auto own = c.mayLand.find(at);
        const auto asked = c.mustLand.find(at);
        const bool allowed = (own != c.mayLand.end() && own->second == after[at]) ||
                             (asked != c.mustLand.end() && asked->second == after[at]);
        if (!allowed) {
            std::ostringstream text;
            text << "memory 0x" << std::hex << at << " changed to 0x" << unsigned{after[at]};
            add(text.str());
        }
    }
    for (const auto& [at, value] : c.mustLand) {
        if (after.at(at) != value) add("the next run's byte did not land");
    }
    return problem;
}

class CutTransactionAcrossProcesses : public ::testing::TestWithParam<Case> {};

TEST_P(CutTransactionAcrossProcesses, NextRunSucceedsAndOnlyAskedBytesChange) {
    const Case& c = GetParam();
    const json scenario = busScenario();
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), c.first.begin(), c.first.end());
    const auto whole = cli::run(cli::i2c(args, "", scenario.dump()));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(cli::warningsIn(whole.transcript), std::vector<std::string>{});
    const Bytes stream = transactionWrite(whole.callLog);
    ASSERT_GT(stream.size(), 100u) << "the transaction goes in one write";
    const std::vector<uint32_t> points = cutPoints(stream);

    std::vector<std::string> problems(points.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < points.size(); i = next++)
                problems[i] =
                    checkCut(c, scenario, static_cast<uint32_t>(stream.size()), points[i]);
        });
    }
    for (auto& worker : workers)
        worker.join();

    // The failing cut points, grouped by what went wrong.
    std::map<std::string, std::string> byProblem;
    size_t failing = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (problems[i].empty()) continue;
        ++failing;
        byProblem[problems[i]] += " " + std::to_string(points[i]);
    }
    std::ostringstream report;
    for (const auto& [problem, cuts] : byProblem)
        report << "\n  " << problem << ": cut at byte" << cuts;
    EXPECT_EQ(failing, 0u) << failing << " of " << points.size() << " cut points of a "
                           << stream.size() << "-byte write fail:" << report.str();
}

INSTANTIATE_TEST_SUITE_P(Runs, CutTransactionAcrossProcesses, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

}  // namespace
