// Each chip type's set-up, against the adapter's model of that chip: the
// initialisation and an engine restart send only commands the chip has, and
// the restart brings back what the initialisation and the last upper-pin
// write left (clock, divide-by-5, three-phase clocking, drive-only-zero,
// upper pins), for every option and both clock bases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

struct SetUpCase {
    uint32_t type;
    uint32_t options;
    uint32_t busRate;
};

std::string caseName(const ::testing::TestParamInfo<SetUpCase>& info) {
    const SetUpCase& c = info.param;
    return "Type" + std::to_string(c.type) +
           ((c.options & CONF_NO_3PHASE) != 0 ? "NoThreePhase" : "ThreePhase") +
           ((c.options & CONF_DRIVE_ONLY_ZERO) != 0 ? "DriveZero" : "") + "At" +
           std::to_string(c.busRate);
}

// The drive-only-zero masks in the adapter's engine, as "low/high".
std::string driveZero() {
    const auto state = adapter::state();
    const auto& masks = state.at("devices").at(0).at("engine").at("drive_zero");
    return std::to_string(masks.at("low").get<int>()) + "/" +
           std::to_string(masks.at("high").get<int>());
}

class ChipSetUp : public ChannelTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(ChipSetUp, RestartBringsBackTheInitialisationWithCommandsTheChipHas) {
    const SetUpCase& c = GetParam();
    openChannel(scenario({device(c.type, 1)}));
    ChannelConf conf{c.busRate, 2, c.options};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);

    // The chips as the platform describes them: type 4 lacks three-phase
    // clocking and the divide-by-5 switch, type 7 the upper pins, and only
    // type 8 drives only zero.
    const Engine initialised = engine();
    EXPECT_EQ(initialised.threePhase, c.type != 4 && (c.options & CONF_NO_3PHASE) == 0);
    const bool zeroAsked = (c.options & CONF_DRIVE_ONLY_ZERO) != 0;
    const std::string zeroAfterInit = driveZero();
    if (c.type == 8 && zeroAsked) {
        EXPECT_NE(zeroAfterInit, "0/0");
    } else {
        EXPECT_EQ(zeroAfterInit, "0/0");
    }

    const bool upperPins = c.type != 7;
    EXPECT_EQ(FT_WriteGPIO(handle, 0xF0, 0x50), upperPins ? FT_OK : FT_NOT_SUPPORTED);
    const Engine before = engine();

    ASSERT_EQ(Mid_RestartEngine(handle), FT_OK);
    const Engine after = engine();
    EXPECT_TRUE(after.mpsse);
    EXPECT_EQ(after.divisor, before.divisor);
    EXPECT_EQ(after.divideBy5, before.divideBy5);
    EXPECT_EQ(after.threePhase, before.threePhase);
    EXPECT_EQ(driveZero(), zeroAfterInit);
    EXPECT_EQ(after.highValue, before.highValue);
    EXPECT_EQ(after.highDirection, before.highDirection);
    if (upperPins) {
        EXPECT_EQ(after.highValue, 0x50);
        EXPECT_EQ(after.highDirection, 0xF0);
    }

    // A command the chip lacks would have left its bad-command answer.
    EXPECT_EQ(after.queued, 0u);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

std::vector<SetUpCase> setUpCases() {
    std::vector<SetUpCase> cases;
    for (uint32_t type : {4u, 6u, 7u, 8u}) {
        for (uint32_t options :
             {0u, CONF_NO_3PHASE, CONF_DRIVE_ONLY_ZERO, CONF_NO_3PHASE | CONF_DRIVE_ONLY_ZERO}) {
            // The engine clock on the 6 MHz base, and (on the chips with the
            // switch) on the 30 MHz one.
            for (uint32_t busRate : {100000u, 4000001u})
                cases.push_back({type, options, busRate});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Types, ChipSetUp, ::testing::ValuesIn(setUpCases()), caseName);

// The device list offers a channel exactly where the chip has an engine: the
// first channel of type 4, the first two of types 6 and 7, the one channel of
// type 8 whatever location it reports, nothing of any other type.
TEST(ChipProfileTest, EngineChannelsAreThoseOfTheChipTypes) {
    for (uint32_t type = 0; type <= 9; ++type) {
        for (uint32_t channel = 0; channel <= 0xF; ++channel) {
            ChannelInfo record{};
            record.Type = type;
            record.LocId = 0x20 | channel;
            const bool expected = (type == 4 && channel == 1) ||
                                  ((type == 6 || type == 7) && (channel == 1 || channel == 2)) ||
                                  type == 8;
            EXPECT_EQ(Mid_CheckMPSSEAvailable(record), expected)
                << "type " << type << " channel " << channel;
        }
    }
}

}  // namespace
}  // namespace mid_test
