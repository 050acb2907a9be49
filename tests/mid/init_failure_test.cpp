// Failures during the initialisation: a driver call or a heap request that
// fails at each step stops the sequence right there with that status, and an
// engine that never echoes ends it after the poll budget with status 18.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

constexpr FT_STATUS kInjected = FT_INVALID_ARGS;  // a status the library never makes itself

struct StepCase {
    const char* name;
    // The step is the first call of `entry` at or after the first call whose
    // summary is `anchor` (from the start when null), in a fault-free run.
    const char* entry;
    const char* anchor;
    // 0: that call fails with kInjected. n: the nth heap request of the
    // initialisation fails, which must stop the sequence before that call.
    unsigned allocation = 0;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class InitStepFailure : public ChannelTest, public ::testing::WithParamInterface<StepCase> {
  protected:
    // Drive-only-zero on a type 8 channel, so that every step of the sequence runs.
    static constexpr uint32_t kOptions = CONF_DRIVE_ONLY_ZERO;

    std::vector<Json> initialiseAndLog(const std::string& extraFields, FT_STATUS* status) {
        openChannel(scenario({device(8, 1)}, extraFields));
        ChannelConf conf{10000, 2, kOptions};
        *status = I2C_InitChannel(handle, &conf);
        Infra_FailNthAllocation(0);
        return adapter::calls();
    }

    // The entry point of a summary line.
    static std::string entryOf(const std::string& line) { return line.substr(0, line.find(' ')); }

    static size_t stepPosition(const std::vector<std::string>& lines) {
        const auto& c = GetParam();
        size_t pos = 0;
        if (c.anchor != nullptr) {
            while (pos < lines.size() && lines[pos] != c.anchor)
                ++pos;
        }
        while (pos < lines.size() && entryOf(lines[pos]) != c.entry)
            ++pos;
        return pos;
    }
};

TEST_P(InitStepFailure, StopsTheSequenceThereWithThatStatus) {
    const auto& c = GetParam();
    FT_STATUS status = FT_OK;
    const auto clean = summaries(initialiseAndLog("", &status));
    ASSERT_EQ(status, FT_OK);
    const size_t step = stepPosition(clean);
    ASSERT_LT(step, clean.size()) << "no " << c.entry << " after " << (c.anchor ? c.anchor : "");

    // A failing driver call is the last call made; a failing heap request
    // stops the sequence before the step's first call.
    std::vector<std::string> expected(clean.begin(), clean.begin() + step);
    std::string faults;
    FT_STATUS expectedStatus = FT_INSUFFICIENT_RESOURCES;
    if (c.allocation == 0) {
        unsigned nth = 0;
        for (size_t i = 0; i <= step; ++i)
            nth += entryOf(clean[i]) == c.entry ? 1 : 0;
        faults = std::string(R"("faults": [{"call": ")") + c.entry + R"(", "nth": )" +
                 std::to_string(nth) + R"(, "status": )" + std::to_string(kInjected) + "}]";
        expectedStatus = kInjected;
    }

    openChannel(scenario({device(8, 1)}, faults));
    ChannelConf conf{10000, 2, kOptions};
    const unsigned hooksBefore = Infra_DbgStatusCount();
    if (c.allocation != 0) Infra_FailNthAllocation(c.allocation);
    EXPECT_EQ(I2C_InitChannel(handle, &conf), expectedStatus);
    Infra_FailNthAllocation(0);

    const auto log = adapter::calls();
    const size_t made = c.allocation == 0 ? step + 1 : step;
    ASSERT_EQ(log.size(), made) << testing::PrintToString(summaries(log));
    const auto lines = summaries(log);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + step), expected);
    if (c.allocation == 0) {
        EXPECT_EQ(log.back().at("call"), c.entry);
        EXPECT_EQ(log.back().at("status"), kInjected);
    }
    EXPECT_GT(Infra_DbgStatusCount(), hooksBefore);
    EXPECT_EQ(Infra_DbgLastStatus(), expectedStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitStepFailure,
    ::testing::Values(StepCase{"DeviceType", "FT_GetDeviceInfo", nullptr},
                      StepCase{"Reset", "FT_ResetDevice", nullptr},
                      StepCase{"Purge", "FT_Purge", nullptr},
                      StepCase{"UsbParameters", "FT_SetUSBParameters", nullptr},
                      StepCase{"SpecialChars", "FT_SetChars", nullptr},
                      StepCase{"Timeouts", "FT_SetTimeouts", nullptr},
                      StepCase{"Latency", "FT_SetLatencyTimer", nullptr},
                      StepCase{"BitModeReset", "FT_SetBitMode", nullptr},
                      StepCase{"BitModeMpsse", "FT_SetBitMode", "FT_SetBitMode 0 2"},
                      StepCase{"LoopbackOn", "FT_Write", "FT_Write 84"},
                      StepCase{"SyncDrainQuery", "FT_GetQueueStatus", "FT_Write 84"},
                      StepCase{"FirstProbeWrite", "FT_Write", "FT_Write aa"},
                      StepCase{"FirstProbeQuery", "FT_GetQueueStatus", "FT_Write aa"},
                      StepCase{"FirstProbeRead", "FT_Read", "FT_Write aa"},
                      StepCase{"SecondProbeWrite", "FT_Write", "FT_Write ab"},
                      StepCase{"SecondProbeQuery", "FT_GetQueueStatus", "FT_Write ab"},
                      StepCase{"SecondProbeRead", "FT_Read", "FT_Write ab"},
                      StepCase{"DivideBy5", "FT_Write", "FT_Write 8b"},
                      StepCase{"Divisor", "FT_Write", "FT_Write 868f01"},
                      StepCase{"LoopbackOff", "FT_Write", "FT_Write 85"},
                      StepCase{"FinalDrainQuery", "FT_GetQueueStatus", "FT_Write 85"},
                      StepCase{"IdlePins", "FT_Write", "FT_Write 801313"},
                      StepCase{"DriveOnlyZero", "FT_Write", "FT_Write 9e0700"},
                      StepCase{"ThreePhase", "FT_Write", "FT_Write 8c"},
                      // The four scratch buffers: both drains and both exchanges.
                      StepCase{"SyncDrainNoMemory", "FT_GetQueueStatus", "FT_Write 84", 1},
                      StepCase{"FirstProbeNoMemory", "FT_Write", "FT_Write aa", 2},
                      StepCase{"SecondProbeNoMemory", "FT_Write", "FT_Write ab", 3},
                      StepCase{"FinalDrainNoMemory", "FT_GetQueueStatus", "FT_Write 85", 4}),
    CaseName());

// An engine that never answers bad opcodes. One echo is planted where the
// 4097th poll of the first exchange finds it: the budget is spent in that very
// poll, so the result is still 18. The sequence stops with loopback on and
// the clock not set.
class SilentEngine : public ChannelTest {};

TEST_F(SilentEngine, EndsTheFirstExchangeAfter4097PollsWithStatus18) {
    // Query 1 is the drain; queries 2 to 4098 are the polls.
    openChannel(scenario({device(8, 1, R"("echo": false)")},
                         R"("inject": [{"before": "FT_GetQueueStatus", "nth": 4098, "device": 0,
                                        "data": "FA AA"}])"));
    ChannelConf conf = toolConf();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(I2C_InitChannel(handle, &conf), FT_OTHER_ERROR);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(Infra_DbgLastStatus(), FT_OTHER_ERROR);

    const auto lines = summaries(adapter::calls());
    size_t queries = 0;
    size_t probes = 0;
    for (const auto& line : lines) {
        if (line.rfind("FT_GetQueueStatus", 0) == 0) ++queries;
        if (line == "FT_Write aa") ++probes;
    }
    EXPECT_EQ(queries, 1u + 4097u);
    EXPECT_EQ(probes, 4097u);  // resent at every poll
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "FT_Read 2 faaa") << "the planted echo was read in the last poll";
    // Each poll sleeps 1 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4097));

    const Engine e = engine();
    EXPECT_TRUE(e.loopback);
    for (const auto& line : lines) {
        EXPECT_NE(line.rfind("FT_Write 86", 0), 0u) << "divisor written: " << line;
    }
}

}  // namespace
}  // namespace mid_test
