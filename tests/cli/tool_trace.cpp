/*
 * Judges a run of the tool by comparing its output line by line with the golden output of a
 * complete run, and builds the outputs that failing runs should give. One table ties each stage to
 * its status check and to the line printed before it; linesBefore turns that into a position in
 * the golden output. reportedOutput cuts the golden output at that position and adds a failure
 * report. followRun goes the opposite way: it takes the number of lines that matched and asks
 * checksAt which checks can report there.
 */
#include "tool_trace.h"

#include <regex>
#include <sstream>

#include "observer_text.h"

namespace cli {
namespace {

// Each stage's status check (line 0: the tool does not look at the status)
// and the output line after which the stage's calls run.
struct StageFacts {
    Stage stage;
    const char* name;
    // Must equal the number the tool prints in its report, since followRun compares the two.
    int checkLine;
    const char* checkFunction;
    // Null for the two stages that run twice; lineBefore picks their marker by instance.
    const char* after;  // its last occurrence before the stage, in the complete output
};

// The table is built once, on first use, and lives until the process ends, so references from
// factsOf stay valid.
const std::vector<StageFacts>& stages() {
    // CommandWrite and LeaveCommand share check 111 in write_kelm, so only the position in the
    // output tells their reports apart. Markers are compared as whole lines, and a trailing "\r"
    // counts.
    static const std::vector<StageFacts> facts = {
        {Stage::Count, "count", 165, "main", "Changing address from 28 to 31.\r"},
        {Stage::Info, "info", 173, "main", "Number of available I2C channels = 1"},
        {Stage::Open, "open", 187, "main", "\t\tftHandle=0x0"},
        {Stage::Init, "init", 191, "main", "handle=0x100 status=0"},
        {Stage::PinOff, "pin off", 0, "", "Setting GPIO Pin OFF.\r"},
        {Stage::PinOn, "pin on", 0, "", "Setting GPIO Pin ON.\r"},
        {Stage::CommandWrite, "command write", 111, "write_kelm", nullptr},
        {Stage::ResponseRead, "response read", 126, "read_kelm", nullptr},
        {Stage::LeaveCommand, "leave command", 111, "write_kelm", "Leaving Command Mode.\r"},
        {Stage::FinalPinOff, "final pin off", 0, "", "Setting GPIO Pin OFF.\r"},
        {Stage::Close, "close", 0, "", "Closing Handle\r"},
    };
    return facts;
}

const StageFacts& factsOf(Stage stage) {
    for (const auto& facts : stages()) {
        if (facts.stage == stage) return facts;
    }
    // Reached when a Stage has no row in the table, so a new enumerator needs one.
    throw std::logic_error("unknown stage");
}

// The line after which a stage instance runs.
std::string lineBefore(const StageInstance& at) {
    // These stages must be caught here, because their null marker cannot become a string below. A
    // write and the read after it share a position; their check line and function tell them apart.
    if (at.stage == Stage::CommandWrite || at.stage == Stage::ResponseRead) {
        return at.instance == 1 ? "Starting Command Mode.\r" : "Writing new I2C Address.\r";
    }
    return factsOf(at.stage).after;
}

// Puts a line end after each of the first count lines, the last included; count must not exceed
// lines.size().
std::string joined(const std::vector<std::string>& lines, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += lines[i] + "\n";
    return out;
}

// The number of complete-run lines printed before the stage instance runs.
size_t linesBefore(const StageInstance& at) {
    const auto complete = observer_text::lines(completeOutput());
    const std::string marker = lineBefore(at);
    // The final pin-off line is the second of its text; the other markers'
    // last occurrence before their stage is their first.
    int skip = at.stage == Stage::FinalPinOff ? 1 : 0;
    for (size_t i = 0; i < complete.size(); ++i) {
        // skip drops only on a matching line. For FinalPinOff it starts at 1, so the first match
        // uses it up and the second returns. The result counts the marker itself: a marker at
        // index 4 gives 5.
        if (complete[i] == marker && skip-- == 0) return i + 1;
    }
    throw std::logic_error("marker not in the complete output: " + marker);
}

// The stage instances whose status check can report after `printed` lines.
std::vector<StageInstance> checksAt(size_t printed) {
    // More than one instance can fit, such as the first command write and the first response read.
    std::vector<StageInstance> out;
    for (const auto& facts : stages()) {
        if (facts.checkLine == 0) continue;
        for (int instance : {1, 2}) {
            const StageInstance at{facts.stage, instance};
            const bool twice =
                facts.stage == Stage::CommandWrite || facts.stage == Stage::ResponseRead;
            // Without this, a stage that runs once would be listed twice, as its marker does not
            // depend on the instance.
            if (instance == 2 && !twice) continue;
            if (linesBefore(at) == printed) out.push_back(at);
        }
    }
    return out;
}

// What shows in the transcript when each response's command reached the sensor.
const char* commandReachedNote(int response) {
    return response == 1 ? "note sensor 0x28 entered command mode"
                         : "note sensor 0x28 stored the address 0x31 for the next power-up";
}

}  // namespace

const char* stageName(Stage stage) {
    return factsOf(stage).name;
}

std::string describe(const StageInstance& at) {
    const bool twice = at.stage == Stage::CommandWrite || at.stage == Stage::ResponseRead;
    return std::string(stageName(at.stage)) + (twice ? " " + std::to_string(at.instance) : "");
}

std::string failureReport(const StageInstance& at, unsigned status) {
    const StageFacts& facts = factsOf(at.stage);
    std::ostringstream report;
    // std::hex comes after the line number, which therefore stays decimal: Open with status 16
    // gives "main:187:main(): status(0x10) != FT_OK".
    report << "main:" << facts.checkLine << ":" << facts.checkFunction << "(): status(0x"
           << std::hex << status << ") != FT_OK\n";
    return report.str();
}

std::string completeOutput() {
    static const std::string complete = golden("success");
    return complete;
}

std::string reportedOutput(const StageInstance& at, unsigned status) {
    return joined(observer_text::lines(completeOutput()), linesBefore(at)) +
           failureReport(at, status);
}

std::string misreadOutput(int response) {
    auto all = observer_text::lines(completeOutput());
    int seen = 0;
    for (auto& line : all) {
        // Only success lines advance seen, so response 2 changes the second one and leaves the
        // first. The number of lines stays that of a complete run.
        if (line == "success.\r" && ++seen == response) {
            line = response == 1 ? "Failed: stale.\r" : "failed.\r";
        }
    }
    // The pause prompt has no line end of its own but the newline after it.
    return joined(all, all.size());
}

// Stops at the first disagreement and describes it in problem; fields filled before that point
// keep their values.
RunPath followRun(const ToolResult& result) {
    RunPath path;
    // Has to come before the exit code check: a timed-out run also carries -1 and would be
    // described as a crash.
    if (result.timedOut) {
        path.problem = "the run did not end (stopped by the time limit)";
        return path;
    }
    if (result.exitCode != 0 && result.exitCode != 1) {
        path.problem =
            "the run ended with code " + std::to_string(result.exitCode) + " (a crash or a signal)";
        return path;
    }
    static const std::regex report(R"(main:(\d+):(\w+)\(\): status\(0x([0-9a-f]+)\) != FT_OK)");
    const auto expected = observer_text::lines(completeOutput());
    const auto printed = observer_text::lines(result.out);
    if (!result.out.empty() && result.out.back() != '\n') {
        path.problem = "the output does not end with a line end";
        return path;
    }
    int response = 0;
    for (size_t i = 0; i < printed.size(); ++i) {
        if (i >= expected.size()) {
            path.problem = "more lines than a complete run: " + printed[i];
            return path;
        }
        // Counted on the golden line, not the printed one, so a failed first response still leaves
        // the next one numbered 2.
        if (expected[i] == "success.\r") ++response;
        if (printed[i] == expected[i]) {
            if (printed[i] == "success.\r" &&
                result.transcript.find(commandReachedNote(response)) == std::string::npos) {
                path.problem = "\"success.\" printed for response " + std::to_string(response) +
                               ", but its command did not reach the sensor";
                return path;
            }
            continue;
        }
        const std::string failedLine = response == 1 ? "Failed: stale.\r" : "failed.\r";
        if (expected[i] == "success.\r" && printed[i] == failedLine) {
            path.failedResponses.push_back(response);
            continue;
        }
        std::smatch match;
        // A report counts only as the last line; with output after it, it falls through to the
        // mismatch below. Here i is the number of lines already accepted, which is what checksAt
        // expects.
        if (std::regex_match(printed[i], match, report) && i + 1 == printed.size()) {
            for (const auto& at : checksAt(i)) {
                const StageFacts& facts = factsOf(at.stage);
                // After "Starting Command Mode.\r", a report of 126 in read_kelm selects the first
                // ResponseRead, and 111 in write_kelm the first CommandWrite.
                if (std::stoi(match[1]) == facts.checkLine && match[2] == facts.checkFunction) {
                    path.reportedAt = at;
                }
            }
            path.reportedStatus = static_cast<unsigned>(std::stoul(match[3], nullptr, 16));
            if (!path.reportedAt) {
                path.problem =
                    "a failure report where no check of that name and line runs: " + printed[i];
            } else if (path.reportedStatus == 0) {
                // FT_OK is 0, so a report that the status differs from FT_OK contradicts itself
                // with 0.
                path.problem = "a failure report of status 0";
            } else if (result.exitCode != 1) {
                path.problem = "a failure report with exit code " + std::to_string(result.exitCode);
            }
            return path;
        }
        path.problem = "line " + std::to_string(i + 1) + " is \"" + printed[i] +
                       "\" where the run prints \"" + expected[i] + "\"";
        return path;
    }
    // Every printed line has been accepted and none lies beyond the golden output, so a different
    // size can only mean fewer lines.
    if (printed.size() != expected.size()) {
        path.problem = "the output stops after line " + std::to_string(printed.size()) +
                       " without a failure report";
    } else if (result.exitCode != 0) {
        path.problem = "a complete run with exit code " + std::to_string(result.exitCode);
    } else {
        // Also set when failedResponses is not empty: a run with a misread response goes on to the
        // end and exits with 0.
        path.completed = true;
    }
    return path;
}

}  // namespace cli
