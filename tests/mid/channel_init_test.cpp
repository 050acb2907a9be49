// The initialisation of a channel as an I2C master with the tool's settings:
// the driver calls and command bytes in order, and the engine state after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

// The driver set-up that precedes the synchronisation, with latency `ms`.
std::vector<std::string> setupCalls(unsigned ms) {
    return {"FT_GetDeviceInfo",
            "FT_ResetDevice",
            "FT_Purge 3",
            "FT_SetUSBParameters 65536 65536",
            "FT_SetChars 0 0 0 0",
            "FT_SetTimeouts 5000 5000",
            "FT_SetLatencyTimer " + std::to_string(ms),
            "FT_SetBitMode 0 0",
            "FT_SetBitMode 0 2",
            "FT_Write 84"};
}

struct WorkedCase {
    const char* name;
    uint32_t type;
    std::vector<std::string> clockWrites;
    uint32_t divisor;
};

void PrintTo(const WorkedCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkedExample : public ChannelTest, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(WorkedExample, SendsTheCallsAndBytesInOrder) {
    const auto& c = GetParam();
    openChannel(scenario({device(c.type, 1)}));
    ChannelConf conf = toolConf();
    const unsigned hooksBefore = Infra_DbgStatusCount();

    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    EXPECT_EQ(conf.clockRate, 15000u);
    EXPECT_EQ(conf.latencyTimer, 2);
    EXPECT_EQ(conf.options, 0u);
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);

    const auto log = adapter::calls();
    const auto lines = summaries(log);
    const auto setup = setupCalls(2);
    ASSERT_GE(lines.size(), setup.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + setup.size()), setup);

    size_t pos = expectSync(log, setup.size());
    std::vector<std::string> clockAndLoopback = c.clockWrites;
    clockAndLoopback.push_back("FT_Write 85");
    ASSERT_LE(pos + clockAndLoopback.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + pos,
                                       lines.begin() + pos + clockAndLoopback.size()),
              clockAndLoopback);
    pos = expectDrain(log, pos + clockAndLoopback.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::min(pos, lines.size()), lines.end()),
              (std::vector<std::string>{"FT_Write 801313", "FT_Write 8c"}));

    // Every call went to the channel's own handle.
    for (const auto& call : log) {
        EXPECT_EQ(call.at("handle"), reinterpret_cast<uintptr_t>(handle)) << summary(call);
    }

    const Engine e = engine();
    EXPECT_TRUE(e.mpsse);
    EXPECT_FALSE(e.loopback);
    EXPECT_EQ(e.divisor, c.divisor);
    EXPECT_EQ(e.lowValue, 0x13);
    EXPECT_EQ(e.lowDirection, 0x13);
}

INSTANTIATE_TEST_SUITE_P(
    ChipTypes, WorkedExample,
    ::testing::Values(WorkedCase{"Type8", 8, {"FT_Write 8b", "FT_Write 868f01"}, 399},
                      WorkedCase{"Type6", 6, {"FT_Write 8b", "FT_Write 868f01"}, 399},
                      // No divide-by-5 switch; the divisor comes from 30,000,000.
                      WorkedCase{"Type4", 4, {"FT_Write 86cf07"}, 1999}),
    CaseName());

class InitialisedChannel : public ChannelTest {};

TEST_F(InitialisedChannel, Type8IsIdleWithDivideBy5AndThreePhaseOnAndNothingQueued) {
    openChannel(scenario({device(8, 1)}));
    ChannelConf conf = toolConf();
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);

    const Engine e = engine();
    EXPECT_TRUE(e.divideBy5);
    EXPECT_TRUE(e.threePhase);
    EXPECT_EQ(e.queued, 0u);
    uint32_t waiting = 99;
    ASSERT_EQ(varFunctionPtrLst.FT_GetQueueStatus(handle, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
}

// A type 4 engine lacks three-phase clocking and answers the final 0x8C as a
// bad command. The sequence is kept as it is, so that answer waits in the
// receive queue, and a later GPIO read, which takes whatever byte comes
// first, reports the echo marker as the pin levels.
TEST_F(InitialisedChannel, Type4LeavesTheThreePhaseEchoForTheNextRead) {
    openChannel(scenario({device(4, 1)}));
    ChannelConf conf = toolConf();
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    EXPECT_FALSE(engine().threePhase);

    ASSERT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), FT_OK);
    uint8_t levels = 0;
    EXPECT_EQ(FT_ReadGPIO(handle, &levels), FT_OK);
    EXPECT_EQ(levels, 0xFA);

    // Behind it: the rejected opcode and the real answer.
    Bytes rest(2);
    uint32_t got = 0;
    ASSERT_EQ(varFunctionPtrLst.FT_Read(handle, rest.data(), 2, &got), FT_OK);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(rest[0], 0x8C);
    EXPECT_EQ(rest[1] & 0x01, 0x01);
}

// Each initialisation with three-phase clocking on scales the record again.
TEST_F(InitialisedChannel, SecondInitialisationScalesTheRecordAgain) {
    openChannel(scenario({device(8, 1)}));
    ChannelConf conf = toolConf();
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    ASSERT_EQ(conf.clockRate, 15000u);
    adapter::clearLogs();

    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    EXPECT_EQ(conf.clockRate, 22500u);
    // 6,000,000 / 22500 - 1 = 265.
    const auto lines = summaries(adapter::calls());
    const std::vector<std::string> clock = {"FT_Write 8b", "FT_Write 860901"};
    EXPECT_NE(std::search(lines.begin(), lines.end(), clock.begin(), clock.end()), lines.end());
    EXPECT_EQ(engine().divisor, 265u);
}

}  // namespace
}  // namespace mid_test
