// Heap-failure sweep of a complete `tavrel 0x28 0x31` run: a test build of
// the tool whose heap fault seam is armed from the environment fails each of
// the run's allocations in turn. The allocations and what each failure leads
// to follow from the stage that makes it, kept in one table; at exit no block
// may be left unreturned, on the failure report's exit() as on a normal end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"
#include "tool_trace.h"

namespace {

using cli::Stage;
using cli::StageInstance;

// One allocation of the run and the output when it fails.
struct Allocation {
    StageInstance at;
    const char* buffer;
    std::string output;  // what the tool prints when this allocation fails
    bool runGoesOn;      // the run makes its other allocations too
};

// In run order. Every channel call takes its device list; the initialisation
// a scratch buffer for each of its two drains and two echo exchanges; each
// fast command write its command buffer and the buffer for the acknowledges.
// Without the latter the write still succeeds and the acknowledges stay in
// the receive queue, where the next response read, which purges nothing,
// takes them for the sensor's answers: the response shows as failed.
std::vector<Allocation> allocations() {
    const StageInstance init{Stage::Init};
    const auto fails = [](StageInstance at, const char* buffer) {
        return Allocation{at, buffer, cli::reportedOutput(at, 0x5), false};
    };
    return {
        fails({Stage::Count}, "device list"),
        fails({Stage::Info}, "device list"),
        fails({Stage::Open}, "device list"),
        fails(init, "first drain's scratch"),
        fails(init, "first echo exchange's scratch"),
        fails(init, "second echo exchange's scratch"),
        fails(init, "last drain's scratch"),
        fails({Stage::CommandWrite, 1}, "command stream"),
        {{Stage::CommandWrite, 1}, "acknowledge scratch", cli::misreadOutput(1), true},
        fails({Stage::CommandWrite, 2}, "command stream"),
        {{Stage::CommandWrite, 2}, "acknowledge scratch", cli::misreadOutput(2), true},
        fails({Stage::LeaveCommand}, "command stream"),
        {{Stage::LeaveCommand}, "acknowledge scratch", cli::completeOutput(), true},
    };
}

struct HeapCounts {
    unsigned asked = 0;
    unsigned inUse = 0;
    bool written = false;
};

HeapCounts heapCounts(const cli::ToolResult& result) {
    HeapCounts counts;
    std::istringstream in(result.collected.at(0));
    counts.written = static_cast<bool>(in >> counts.asked >> counts.inUse);
    return counts;
}

cli::ToolRun heapRun(unsigned failing) {
    cli::ToolRun run{.args = {"0x28", "0x31"},
                     .tool = cli::Tool::HeapSeam,
                     .environment = {{"TAVREL_HEAP_COUNTS", "heap.txt"}},
                     .collect = {"heap.txt"},
                     .timeoutSeconds = cli::windowsTool() ? 180 : 60};
    if (failing != 0)
        run.environment.push_back({"TAVREL_FAIL_ALLOCATION", std::to_string(failing)});
    return run;
}

TEST(HeapSweep, EveryAllocationOfACompleteRunFailsInTurnAndNothingIsLeft) {
    const auto table = allocations();

    const cli::ToolResult clean = cli::run(heapRun(0));
    ASSERT_EQ(clean.out, cli::completeOutput());
    const HeapCounts cleanCounts = heapCounts(clean);
    ASSERT_TRUE(cleanCounts.written);
    ASSERT_EQ(cleanCounts.asked, table.size()) << "allocations of a complete run";
    EXPECT_EQ(cleanCounts.inUse, 0u);

    std::vector<cli::ToolRun> runs;
    for (unsigned n = 1; n <= table.size(); ++n)
        runs.push_back(heapRun(n));
    // Side by side: most of each run is the tool's waits for the calendar clock.
    const auto results = cli::runAll(runs, static_cast<unsigned>(runs.size()));

    for (unsigned n = 1; n <= table.size(); ++n) {
        const Allocation& allocation = table[n - 1];
        const cli::ToolResult& result = results[n - 1];
        SCOPED_TRACE(testing::Message()
                     << "allocation " << n << " of the run: " << cli::describe(allocation.at)
                     << ", " << allocation.buffer);
        const cli::RunPath path = cli::followRun(result);
        EXPECT_EQ(path.problem, "");
        EXPECT_EQ(result.out, allocation.output);
        EXPECT_EQ(result.err, "");
        const HeapCounts counts = heapCounts(result);
        ASSERT_TRUE(counts.written) << "no counts at exit";
        EXPECT_EQ(counts.asked, allocation.runGoesOn ? table.size() : n);
        EXPECT_EQ(counts.inUse, 0u) << "blocks not given back";
    }
}

}  // namespace
