// The bus timing of the checked transactions, batches and SMBus: with the
// adapter's timing check on, every rate and clocking gives no warning, and
// the channel's own clock is back for the functions that follow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

struct TimingCase {
    Chip chip;
    const char* name;
    bool keepsItsClock;  // the channel's clock meets the mode as it is
};

class BusTiming : public ChannelTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(BusTiming, MeetsTheMinimumsOfTheRatesMode) {
    const Chip& chip = GetParam().chip;
    openChannelOn(chip, R"([{"kind": "register", "address": 80},
                            {"kind": "smbus", "address": 97, "pec": true, "words": "20"}])");
    uint8_t write[] = {0x10, 0x5A, 0xA5, 0x3C};
    uint8_t pointer = 0x10;
    uint8_t back[3] = {};
    I2C_Message transaction[] = {{80, 0, 1, &pointer}, {80, I2C_MSG_READ, 3, back}};
    I2C_Message single{80, 0, 4, write};
    ASSERT_EQ(I2C_Transfer(handle, &single, 1, nullptr), FT_OK);
    ASSERT_EQ(I2C_Transfer(handle, transaction, 2, nullptr), FT_OK);
    EXPECT_EQ(adapter::hex(adapter::Bytes(back, back + 3)), "5aa53c");

    // A batch with a missing acknowledge in it, and SMBus with PEC.
    I2C_Message absent{0x33, 0, 0, nullptr};
    std::vector<I2C_Transaction> batch = {
        {&single, 1, 0, 0}, {&absent, 1, 0, 0}, {transaction, 2, 0, 0}};
    ASSERT_EQ(I2C_TransferBatch(handle, batch.data(), 3), FT_OK);
    EXPECT_EQ(batch[1].status, FT_DEVICE_NOT_FOUND);
    I2C_SMBusData data{};
    data.word = 0x1234;
    EXPECT_EQ(I2C_SMBusTransfer(handle, 97, I2C_SMBUS_PEC, I2C_SMBUS_WRITE, 0x20,
                                I2C_SMBUS_WORD_DATA, &data),
              FT_OK);
    data.word = 0;
    EXPECT_EQ(I2C_SMBusTransfer(handle, 97, I2C_SMBUS_PEC, I2C_SMBUS_READ, 0x20,
                                I2C_SMBUS_WORD_DATA, &data),
              FT_OK);
    EXPECT_EQ(data.word, 0x1234);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});

    // A channel whose own clock meets the mode keeps it: no clock command in
    // the streams (three-phase clocking off, 0x8D, or the divisor, 0x86).
    if (GetParam().keepsItsClock) {
        for (const std::string& written : writes()) {
            EXPECT_NE(written.substr(4, 2), "8d") << written.substr(0, 16);
            EXPECT_NE(written.substr(4, 2), "86") << written.substr(0, 16);
        }
    }

    // The channel's own clock is back: the engine's snapshot after the calls
    // is the one the initialisation left.
    const auto engine = adapter::state()["devices"][0]["engine"];
    EXPECT_EQ(engine["three_phase"], (chip.options & CONF_NO_3PHASE) == 0 && chip.type != 4);
}

const TimingCase TIMING_CASES[] = {
    {{8, 0, 100000, true}, "Type8ThreePhase100kHz", false},
    {{8, CONF_NO_3PHASE, 100000, true}, "Type8NoThreePhase100kHz", true},
    {{8, 0, 400000, true}, "Type8ThreePhase400kHz", true},
    {{8, CONF_NO_3PHASE, 400000, true}, "Type8NoThreePhase400kHz", false},
    {{8, 0, 1000000, true}, "Type8ThreePhase1MHz", true},
    {{8, CONF_NO_3PHASE, 1000000, true}, "Type8NoThreePhase1MHz", true},
    {{8, CONF_DRIVE_ONLY_ZERO, 100000, true}, "Type8DriveOnlyZero100kHz", false},
    {{6, 0, 100000, true}, "Type6ThreePhase100kHz", false},
    {{7, CONF_NO_3PHASE, 400000, true}, "Type7NoThreePhase400kHz", false},
    {{4, 0, 100000, true}, "Type4At100kHz", true},
    {{4, 0, 400000, true}, "Type4At400kHz", false},
    {{4, 0, 1000000, true}, "Type4At1MHz", true},
};

INSTANTIATE_TEST_SUITE_P(Rates, BusTiming, ::testing::ValuesIn(TIMING_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace i2c_test
