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
    std::vector<std::string> tail;  // the writes after the drain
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
              c.tail);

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

const std::vector<std::string> IDLE_THEN_THREE_PHASE = {"FT_Write 801313", "FT_Write 8c"};

INSTANTIATE_TEST_SUITE_P(
    ChipTypes, WorkedExample,
    ::testing::Values(
        WorkedCase{"Type8", 8, {"FT_Write 8b", "FT_Write 868f01"}, 399, IDLE_THEN_THREE_PHASE},
        WorkedCase{"Type6", 6, {"FT_Write 8b", "FT_Write 868f01"}, 399, IDLE_THEN_THREE_PHASE},
        WorkedCase{"Type7", 7, {"FT_Write 8b", "FT_Write 868f01"}, 399, IDLE_THEN_THREE_PHASE},
        // No divide-by-5 switch and no three-phase clocking: the divisor comes
        // from the 6 MHz base at the rate asked, 10 kHz (the record still
        // shows the scaled 15 kHz), and no 0x8C follows the idle pins.
        WorkedCase{"Type4", 4, {"FT_Write 865702"}, 599, {"FT_Write 801313"}}),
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

// A type 4 engine lacks three-phase clocking, so it is never asked for it:
// nothing is left in the receive queue, and the first GPIO read after the
// initialisation reads the pins.
TEST_F(InitialisedChannel, Type4ReadsItsUpperPinsRightAfterInitialisation) {
    for (uint32_t options : {0u, CONF_NO_3PHASE}) {
        SCOPED_TRACE(options);
        openChannel(scenario({device(4, 1)}));
        ChannelConf conf{10000, 2, options};
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        EXPECT_FALSE(engine().threePhase);
        EXPECT_EQ(engine().queued, 0u);

        ASSERT_EQ(FT_WriteGPIO(handle, 0x0F, 0x05), FT_OK);
        uint8_t levels = 0;
        EXPECT_EQ(FT_ReadGPIO(handle, &levels), FT_OK);
        EXPECT_EQ(levels, 0xF5) << "pins 0 and 2 driven high, 1 and 3 low, the inputs high";
        uint32_t waiting = 99;
        ASSERT_EQ(varFunctionPtrLst.FT_GetQueueStatus(handle, &waiting), FT_OK);
        EXPECT_EQ(waiting, 0u);
        for (const auto& warning : adapter::warnings())
            ADD_FAILURE() << warning;
    }
}

// The bus runs at the rate asked for, whatever the chip and the clocking: the
// time of one bit on the engine is 1 / clockRate, within 10 %. Three-phase
// clocking takes 1.5 engine periods per bit; a chip without it (type 4) runs
// its engine clock at the bus rate itself.
TEST_F(InitialisedChannel, TheBusRunsAtTheRateAsked) {
    struct Case {
        uint32_t type;
        uint32_t options;
        uint32_t clockRate;
    };
    for (const Case& c : {Case{4, 0, 100000}, Case{4, 0, 10000}, Case{4, CONF_NO_3PHASE, 100000},
                          Case{4, CONF_NO_3PHASE, 10000}, Case{8, 0, 100000}, Case{8, 0, 10000},
                          Case{8, CONF_NO_3PHASE, 100000}, Case{6, 0, 10000}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " options " << c.options << " at "
                                        << c.clockRate << " Hz");
        openChannel(scenario({device(c.type, 1)}));
        ChannelConf conf{c.clockRate, 2, c.options};
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        const bool threePhaseAsked = (c.options & CONF_NO_3PHASE) == 0;
        EXPECT_EQ(conf.clockRate, threePhaseAsked ? c.clockRate * 3 / 2 : c.clockRate)
            << "the record shows the engine rate of three-phase clocking";

        const Json e = adapter::state().at("devices").at(0).at("engine");
        const double bitRate = 1e9 / e.at("bit_time_ns").get<double>();
        EXPECT_NEAR(bitRate, c.clockRate, c.clockRate * 0.1);
        if (c.type == 4) {
            EXPECT_NEAR(e.at("clock_hz").get<double>(), c.clockRate, c.clockRate * 0.1);
            EXPECT_FALSE(e.at("three_phase").get<bool>());
        }
        EXPECT_EQ(e.at("three_phase").get<bool>(), threePhaseAsked && c.type != 4);
    }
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
