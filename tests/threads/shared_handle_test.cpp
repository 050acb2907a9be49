// Threads that share one handle: each call is one exchange on the bus, so the
// answers a thread reads are those of its own transaction, never another
// thread's. Two register devices on one bus hold different contents; each
// thread reads registers of its own device through the shared handle and
// checks every byte. One run often misses the moment where two exchanges
// overlap, so the test makes several runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace {

constexpr unsigned RUNS = 10;
constexpr unsigned READS = 2000;  // per thread and run
constexpr uint32_t FIRST_DEVICE = 0x50;

// Register i of device d holds d * 0x80 ^ i: no byte of one device equals the
// byte at the same register of the other.
uint8_t registerByte(unsigned device, unsigned reg) {
    return static_cast<uint8_t>((device * 0x80) ^ (reg & 0xFF));
}

std::string memoryHex(unsigned device) {
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (unsigned reg = 0; reg < 256; ++reg) {
        const uint8_t byte = registerByte(device, reg);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::string twoDevicesOnOneBus() {
    return adapter::oneDevice(
        6, R"([{"kind": "register", "address": 80, "data": ")" + memoryHex(0) +
               R"("}, {"kind": "register", "address": 81, "data": ")" + memoryHex(1) + R"("}])");
}

// `READS` register reads from device `device` through `handle`: a pointer
// write and a two-byte read joined by a repeated start. Returns the number of
// calls that failed or brought back bytes other than the device's.
unsigned readOwnRegisters(FT_HANDLE handle, unsigned device) {
    unsigned wrong = 0;
    for (unsigned n = 0; n < READS; ++n) {
        uint8_t pointer = static_cast<uint8_t>(n * 7);
        uint8_t read[2] = {0xA5, 0xA5};
        I2C_Message messages[] = {{FIRST_DEVICE + device, 0, 1, &pointer},
                                  {FIRST_DEVICE + device, I2C_MSG_READ, 2, read}};
        uint32_t completed = 0;
        const FT_STATUS status = I2C_Transfer(handle, messages, 2, &completed);
        if (status != FT_OK || completed != 2 || read[0] != registerByte(device, pointer) ||
            read[1] != registerByte(device, pointer + 1u)) {
            ++wrong;
        }
    }
    return wrong;
}

TEST(SharedHandle, TwoThreadsOnOneHandleEachReadTheirOwnDevice) {
    adapter::load(twoDevicesOnOneBus());
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ChannelConf conf{400000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);

    for (unsigned run = 0; run < RUNS; ++run) {
        unsigned wrong[2] = {};
        std::thread first([&] { wrong[0] = readOwnRegisters(handle, 0); });
        std::thread second([&] { wrong[1] = readOwnRegisters(handle, 1); });
        first.join();
        second.join();
        EXPECT_EQ(wrong[0], 0u) << "run " << run << ", first thread, of " << READS;
        EXPECT_EQ(wrong[1], 0u) << "run " << run << ", second thread, of " << READS;
    }
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    adapter::reset();
}

// A handle closed while another thread works on it: the other thread's calls
// finish or fail, none crashes or succeeds after the close, and the bus sees
// only whole transactions.
TEST(SharedHandle, ClosingWhileAnotherThreadUsesTheHandle) {
    adapter::load(twoDevicesOnOneBus());
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ChannelConf conf{400000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);

    std::atomic<unsigned> calls{0};
    std::atomic<bool> closed{false};
    unsigned wrong = 0;
    unsigned succeededAfterClose = 0;
    std::thread user([&] {
        for (unsigned n = 0; n < 400; ++n) {
            const bool closedBefore = closed.load();
            uint8_t pointer = static_cast<uint8_t>(n);
            uint8_t read[2] = {};
            I2C_Message messages[] = {{FIRST_DEVICE, 0, 1, &pointer},
                                      {FIRST_DEVICE, I2C_MSG_READ, 2, read}};
            const FT_STATUS status = I2C_Transfer(handle, messages, 2, nullptr);
            ++calls;
            if (status != FT_OK) continue;
            if (closedBefore) ++succeededAfterClose;
            if (read[0] != registerByte(0, pointer) || read[1] != registerByte(0, pointer + 1u)) {
                ++wrong;
            }
        }
    });
    while (calls.load() < 50)
        std::this_thread::yield();
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    closed = true;
    user.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(succeededAfterClose, 0u);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    adapter::reset();
}

}  // namespace
