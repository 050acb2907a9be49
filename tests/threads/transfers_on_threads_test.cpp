// Two threads, each with a channel of its own, carry checked transactions
// (I2C_Transfer) at the same time: each one's data stays its own and both
// buses stay clean. The channels are opened one after the other (as in
// channels_on_threads_test.cpp); everything after that runs side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace {

constexpr uint32_t REGISTER_ADDRESS = 0x50;

// A dual-channel chip with a register device on each channel's bus.
const std::string TWO_CHANNELS = R"({"devices": [
    {"type": 6, "locid": 17, "serial": "VA00000A",
     "bus": [{"kind": "register", "address": 80}]},
    {"type": 6, "locid": 18, "serial": "VA00000B",
     "bus": [{"kind": "register", "address": 80}]}]})";

// Writes distinct bytes for its channel and reads them back, `rounds` times;
// counts the transactions that failed or returned other bytes.
void exercise(uint32_t channel, int rounds, std::atomic<uint32_t>* openTurn,
              std::atomic<int>* wrong) {
    while (openTurn->load() != channel)
        std::this_thread::yield();
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened = I2C_OpenChannel(channel, &handle);
    openTurn->store(channel + 1);
    ChannelConf conf{400000, 2, 0};
    if (opened != FT_OK || I2C_InitChannel(handle, &conf) != FT_OK) {
        ++*wrong;
        return;
    }
    for (int round = 0; round < rounds; ++round) {
        const auto reg = static_cast<uint8_t>(round);
        const auto value = static_cast<uint8_t>(channel * 0x80 + round);
        uint8_t write[] = {reg, value, static_cast<uint8_t>(~value)};
        I2C_Message store = {REGISTER_ADDRESS, 0, 3, write};
        uint8_t pointer = reg;
        uint8_t read[2] = {};
        I2C_Message fetch[] = {{REGISTER_ADDRESS, 0, 1, &pointer},
                               {REGISTER_ADDRESS, I2C_MSG_READ, 2, read}};
        uint32_t completed = 0;
        if (I2C_Transfer(handle, &store, 1, nullptr) != FT_OK ||
            I2C_Transfer(handle, fetch, 2, &completed) != FT_OK || completed != 2 ||
            read[0] != write[1] || read[1] != write[2]) {
            ++*wrong;
        }
    }
    I2C_CloseChannel(handle);
}

TEST(TransferThreads, TwoThreadsOnTwoChannelsKeepTheirOwnData) {
    adapter::load(TWO_CHANNELS);
    std::atomic<int> wrong{0};
    std::atomic<uint32_t> openTurn{0};
    std::thread first(exercise, 0, 200, &openTurn, &wrong);
    std::thread second(exercise, 1, 200, &openTurn, &wrong);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    adapter::reset();
}

}  // namespace
