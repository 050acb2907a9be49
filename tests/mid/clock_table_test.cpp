// Clock, option and limit cases of the initialisation as one table: the rate
// that reaches the engine, the divide-by-5 choice, the divisor bytes, the
// commands that follow the clock, and the rates that are refused.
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

enum class Level { I2C, Channel };

struct ClockCase {
    const char* name;
    uint32_t type;
    Level level;
    uint32_t rate;  // the record's clockRate (I2C level) or the engine rate (channel level)
    uint32_t options;
    FT_STATUS status;
    uint32_t recordAfter;  // I2C level: the record's clockRate afterwards
    // Commands written after the synchronisation, as hex, "drain" where the
    // receive queue is drained; empty when the sequence stops at the clock.
    std::vector<std::string> afterSync;
    bool nothingSent = false;  // refused before any driver call
    uint32_t protocol = PROTOCOL_I2C;
    uint32_t latency = 2;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

// The I2C ending: loopback off, drain, idle pins, then `tail`.
std::vector<std::string> i2c(std::vector<std::string> clock, std::vector<std::string> tail) {
    std::vector<std::string> out = clock;
    for (const char* step : {"85", "drain", "801313"})
        out.push_back(step);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

constexpr uint32_t kNo3Phase = CONF_NO_3PHASE;
constexpr uint32_t kDriveZero = CONF_DRIVE_ONLY_ZERO;

class ClockTable : public ChannelTest, public ::testing::WithParamInterface<ClockCase> {
  protected:
    FT_STATUS initialise(uint32_t* recordRate) {
        const auto& c = GetParam();
        if (c.level == Level::Channel) {
            return FT_InitChannel(c.protocol, handle, c.rate, c.latency, c.options);
        }
        ChannelConf conf{c.rate, static_cast<uint8_t>(c.latency), c.options};
        const FT_STATUS status = I2C_InitChannel(handle, &conf);
        *recordRate = conf.clockRate;
        return status;
    }
};

TEST_P(ClockTable, SendsTheClockForTheRateAndType) {
    const auto& c = GetParam();
    openChannel(scenario({device(c.type, 1)}));
    const unsigned hooksBefore = Infra_DbgStatusCount();

    uint32_t recordRate = 0;
    EXPECT_EQ(initialise(&recordRate), c.status);
    if (c.level == Level::I2C) {
        EXPECT_EQ(recordRate, c.recordAfter);
    }

    // A refusal of the channel layer's own limits reaches no hook there;
    // every other failure is passed to it before it is returned.
    const unsigned hooks = Infra_DbgStatusCount() - hooksBefore;
    if (c.status == FT_OK || (c.nothingSent && c.level == Level::Channel)) {
        EXPECT_EQ(hooks, 0u);
    } else {
        EXPECT_GE(hooks, 1u);
        EXPECT_EQ(Infra_DbgLastStatus(), c.status);
    }

    const auto log = adapter::calls();
    const auto lines = summaries(log);
    if (c.nothingSent) {
        EXPECT_TRUE(log.empty()) << lines.front();
        return;
    }
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[6], "FT_SetLatencyTimer " + std::to_string(c.latency));
    size_t pos = expectSync(log, 10);
    for (const auto& step : c.afterSync) {
        if (step == "drain") {
            pos = expectDrain(log, pos);
            continue;
        }
        ASSERT_LT(pos, lines.size()) << "missing FT_Write " << step;
        EXPECT_EQ(lines[pos], "FT_Write " + step);
        ++pos;
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::min(pos, lines.size()), lines.end()),
              std::vector<std::string>{})
        << "calls after the expected end";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ClockTable,
    ::testing::Values(
        // Three-phase scaling up to the engine's limit, and one past it.
        ClockCase{"Rate20MThreePhase", 8, Level::I2C, 20000000, 0, FT_OK, 30000000,
                  i2c({"8a", "860000"}, {"8c"})},
        ClockCase{"Rate20M1ThreePhaseRefused",
                  8,
                  Level::I2C,
                  20000001,
                  0,
                  FT_INVALID_PARAMETER,
                  30000001,
                  {},
                  true},
        ClockCase{"Rate30MWithoutThreePhase", 8, Level::I2C, 30000000, kNo3Phase, FT_OK, 30000000,
                  i2c({"8a", "860000"}, {})},
        ClockCase{"EngineRate30M1Refused",
                  8,
                  Level::Channel,
                  30000001,
                  0,
                  FT_INVALID_PARAMETER,
                  0,
                  {},
                  true},
        // The divide-by-5 branch is taken on the scaled rate.
        ClockCase{"Engine6MScaled", 8, Level::I2C, 4000000, 0, FT_OK, 6000000,
                  i2c({"8b", "860000"}, {"8c"})},
        ClockCase{"Engine6M1Scaled", 8, Level::I2C, 4000001, 0, FT_OK, 6000001,
                  i2c({"8a", "860300"}, {"8c"})},
        ClockCase{"Engine6M", 8, Level::I2C, 6000000, kNo3Phase, FT_OK, 6000000,
                  i2c({"8b", "860000"}, {})},
        ClockCase{"Engine6M1", 8, Level::I2C, 6000001, kNo3Phase, FT_OK, 6000001,
                  i2c({"8a", "860300"}, {})},
        // The 16-bit divisor: the lowest rate on the divide-by-5 path, and below it.
        ClockCase{"DivideBy5Lowest92", 8, Level::I2C, 92, kNo3Phase, FT_OK, 92,
                  i2c({"8b", "86c0fe"}, {})},
        ClockCase{
            "DivideBy5Below91Refused", 8, Level::I2C, 91, kNo3Phase, FT_INVALID_PARAMETER, 91, {}},
        // 3 becomes 4 (4.5 rounded down), whose divisor does not fit 16 bits.
        ClockCase{"Rate3BecomesFour", 8, Level::I2C, 3, 0, FT_INVALID_PARAMETER, 4, {}},
        ClockCase{"RateZeroRefused", 8, Level::I2C, 0, 0, FT_INVALID_PARAMETER, 0, {}, true},
        ClockCase{"ScalingBeyond32Bits",
                  8,
                  Level::I2C,
                  3000000000u,
                  0,
                  FT_INVALID_PARAMETER,
                  0xFFFFFFFFu,
                  {},
                  true},
        // Type 4: never a divide-by-5 command nor 0x8C, the divisor always
        // from the 6 MHz base at the rate asked (the record still shows the
        // scaled rate): 6,000,000 / 10,000 - 1 = 599.
        ClockCase{"Type4ToolRate", 4, Level::I2C, 10000, 0, FT_OK, 15000, i2c({"865702"}, {})},
        ClockCase{"Type4ToolRateWithoutThreePhase", 4, Level::I2C, 10000, kNo3Phase, FT_OK, 10000,
                  i2c({"865702"}, {})},
        // The scaling is taken back exactly: 100,001 gives the divisor of
        // 100,001 (58), not that of 150,001 (38).
        ClockCase{"Type4ScalingTakenBackExactly", 4, Level::I2C, 100001, 0, FT_OK, 150001,
                  i2c({"863a00"}, {})},
        ClockCase{"Type4At6M", 4, Level::I2C, 6000000, kNo3Phase, FT_OK, 6000000,
                  i2c({"860000"}, {})},
        ClockCase{"Type4At4MThreePhaseAsked", 4, Level::I2C, 4000000, 0, FT_OK, 6000000,
                  i2c({"860000"}, {})},
        // Above the base the chip has no divisor: refused, the sequence ends at the clock.
        ClockCase{"Type4Above6MRefused",
                  4,
                  Level::I2C,
                  6000001,
                  kNo3Phase,
                  FT_INVALID_PARAMETER,
                  6000001,
                  {}},
        ClockCase{"Type4At20MThreePhaseAskedRefused",
                  4,
                  Level::I2C,
                  20000000,
                  0,
                  FT_INVALID_PARAMETER,
                  30000000,
                  {}},
        // At the channel level the options say whether the engine rate is a
        // three-phase one: 15,000 is then 10,000 on the bus, else 15,000.
        ClockCase{"Type4ChannelLevelThreePhaseRate", 4, Level::Channel, 15000, 0, FT_OK, 0,
                  i2c({"865702"}, {})},
        ClockCase{"Type4ChannelLevelPlainRate", 4, Level::Channel, 15000, kNo3Phase, FT_OK, 0,
                  i2c({"868f01"}, {})},
        // The 16-bit divisor: the lowest rate, and below it.
        ClockCase{"Type4Lowest92", 4, Level::I2C, 92, kNo3Phase, FT_OK, 92, i2c({"86c0fe"}, {})},
        ClockCase{"Type4Lowest92ThreePhaseAsked", 4, Level::I2C, 92, 0, FT_OK, 138,
                  i2c({"86c0fe"}, {})},
        ClockCase{
            "Type4Below92Refused", 4, Level::I2C, 91, kNo3Phase, FT_INVALID_PARAMETER, 91, {}},
        // Drive-only-zero: on type 8 after the idle pins, elsewhere never.
        ClockCase{"DriveZeroType8", 8, Level::I2C, 10000, kDriveZero, FT_OK, 15000,
                  i2c({"8b", "868f01"}, {"9e0700", "8c"})},
        ClockCase{"DriveZeroType8WithoutThreePhase", 8, Level::I2C, 15000, kDriveZero | kNo3Phase,
                  FT_OK, 15000, i2c({"8b", "868f01"}, {"9e0700"})},
        ClockCase{"DriveZeroType6", 6, Level::I2C, 10000, kDriveZero, FT_OK, 15000,
                  i2c({"8b", "868f01"}, {"8c"})},
        ClockCase{"DriveZeroType4", 4, Level::I2C, 10000, kDriveZero, FT_OK, 15000,
                  i2c({"865702"}, {})},
        ClockCase{"UnknownOptionBitsIgnored", 8, Level::I2C, 10000, 0xFFFFFFF8u, FT_OK, 15000,
                  i2c({"8b", "868f01"}, {"8c"})},
        // Another protocol ends the sequence at the second drain.
        ClockCase{"OtherProtocol",
                  8,
                  Level::Channel,
                  15000,
                  kDriveZero,
                  FT_OK,
                  0,
                  {"8b", "868f01", "85", "drain"},
                  false,
                  2},
        ClockCase{"ProtocolZero",
                  8,
                  Level::Channel,
                  15000,
                  0,
                  FT_OK,
                  0,
                  {"8b", "868f01", "85", "drain"},
                  false,
                  0},
        ClockCase{"Latency255", 8, Level::Channel, 15000, 0, FT_OK, 0, i2c({"8b", "868f01"}, {}),
                  false, PROTOCOL_I2C, 255},
        ClockCase{"Latency256Refused",
                  8,
                  Level::Channel,
                  15000,
                  0,
                  FT_INVALID_PARAMETER,
                  0,
                  {},
                  true,
                  PROTOCOL_I2C,
                  256}),
    CaseName());

}  // namespace
}  // namespace mid_test
