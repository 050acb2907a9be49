// Four threads, each with a channel of its own: a type 6 and a type 7 chip,
// two MPSSE channels each, a register device on every channel's bus. Each
// thread initialises its channel, writes data of its own to its device and
// reads every byte back, and closes the channel, while the others do the same.
// The threads open their channels one after another, in channel order (the
// order in which a single thread would open them too); everything after the
// open runs side by side. Built with ThreadSanitizer, the test also shows that
// the library shares nothing unguarded between the threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "adapter_control.h"
#include "infra.h"
#include "tavrel_i2c.h"

namespace {

constexpr unsigned THREADS = 4;
constexpr unsigned ROUNDS = 700;  // three transactions each: 2100 per thread
constexpr uint32_t DEVICE = 0x50;
constexpr uint32_t FAST_WRITE = XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES;
constexpr uint32_t POINTER_WRITE = XFER_START_BIT | XFER_FAST_BYTES;  // no stop: a read follows
constexpr uint32_t FAST_READ = XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES;
// Every tenth round reads byte by byte, the last byte refused.
constexpr uint32_t BYTE_READ = XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE;
constexpr unsigned BYTE_READ_EVERY = 10;

const std::string CONTENTION =
    "warning contention on SDA: the chip drives it high while a device pulls it low";

std::string scenario() {
    const std::string bus = R"(, "bus": [{"kind": "register", "address": 80}]})";
    return R"({"devices": [)"
           R"({"type": 6, "locid": 17, "serial": "T6A")" +
           bus + R"(, {"type": 6, "locid": 18, "serial": "T6B")" + bus +
           R"(, {"type": 7, "locid": 33, "serial": "T7A")" + bus +
           R"(, {"type": 7, "locid": 34, "serial": "T7B")" + bus + "]}";
}

// The bytes thread `t` writes in round `r`: distinct between threads and rounds.
uint8_t dataByte(unsigned t, unsigned r, unsigned i) {
    return static_cast<uint8_t>(t * 61 + r * 7 + i * 13 + 1);
}

// One thread's whole life on its channel; an empty result when every call
// succeeded and every byte read back was the byte written.
std::string useChannel(unsigned t, std::atomic<unsigned>& openTurn) {
    while (openTurn.load() != t)
        std::this_thread::yield();
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened = I2C_OpenChannel(t, &handle);
    openTurn.store(t + 1);
    if (opened != FT_OK) return "open: status " + std::to_string(opened);

    std::string problem;
    const auto failed = [&problem, t](const char* what, unsigned r, FT_STATUS status) {
        if (problem.empty())
            problem = std::string(what) + " of round " + std::to_string(r) + " on channel " +
                      std::to_string(t) + ": status " + std::to_string(status);
    };
    ChannelConf conf{400000, 2, 0};
    FT_STATUS status = I2C_InitChannel(handle, &conf);
    if (status != FT_OK) failed("init", 0, status);

    for (unsigned r = 0; r < ROUNDS && problem.empty(); ++r) {
        const uint8_t reg = static_cast<uint8_t>((r * 3) % 250);
        const uint8_t message[] = {reg, dataByte(t, r, 0), dataByte(t, r, 1), dataByte(t, r, 2)};
        uint32_t transferred = 0;
        status = I2C_DeviceWrite(handle, DEVICE, 4, message, &transferred, FAST_WRITE);
        if (status != FT_OK) failed("write", r, status);
        status = I2C_DeviceWrite(handle, DEVICE, 1, &reg, &transferred, POINTER_WRITE);
        if (status != FT_OK) failed("pointer write", r, status);

        uint8_t back[3] = {};
        const bool byByte = r % BYTE_READ_EVERY == 0;
        status =
            I2C_DeviceRead(handle, DEVICE, 3, back, &transferred, byByte ? BYTE_READ : FAST_READ);
        if (status != FT_OK) failed("read", r, status);
        for (unsigned i = 0; i < 3 && problem.empty(); ++i) {
            if (back[i] != message[i + 1]) {
                char text[96];
                std::snprintf(text, sizeof text, "read 0x%02X instead of 0x%02X", back[i],
                              message[i + 1]);
                failed(text, r, FT_OK);
            }
        }
    }
    status = I2C_CloseChannel(handle);
    if (status != FT_OK) failed("close", ROUNDS, status);
    return problem;
}

TEST(ChannelsOnThreads, EachThreadsDataComesBackOverItsOwnChannel) {
    adapter::load(scenario());
    uint32_t channels = 0;
    ASSERT_EQ(I2C_GetNumChannels(&channels), FT_OK);
    ASSERT_EQ(channels, THREADS);
    const unsigned blocksBefore = Infra_BlocksInUse();

    std::atomic<unsigned> openTurn{0};
    std::vector<std::string> problems(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t)
        threads.emplace_back([t, &openTurn, &problems] { problems[t] = useChannel(t, openTurn); });
    for (auto& thread : threads)
        thread.join();
    // Every buffer that a thread took it gave back: the heap's counters add up.
    EXPECT_EQ(Infra_BlocksInUse(), blocksBefore);

    for (unsigned t = 0; t < THREADS; ++t)
        EXPECT_EQ(problems[t], "") << "thread " << t;
    // Every channel was closed, and the bus saw no fault but the one that the
    // prescribed streams cause on purpose.
    const auto state = adapter::state();
    for (const auto& device : state.at("devices"))
        EXPECT_FALSE(device.at("open").get<bool>()) << device.dump();
    for (const auto& warning : adapter::warnings())
        EXPECT_EQ(warning, CONTENTION);
    adapter::reset();
}

// The driver lists a channel that is open without its location, so the
// library counts and finds it by the handle it remembers for it. Four threads
// open and close their own channels over and over, side by side: every open
// finds the thread's own channel (opening another thread's open channel would
// fail), and every count made meanwhile still sees all four.
TEST(ChannelsOnThreads, OpeningAndClosingSideBySideKeepsEveryIndex) {
    constexpr unsigned CYCLES = 300;
    adapter::load(scenario());
    std::atomic<unsigned> ready{0};
    std::vector<std::string> problems(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &ready, &problems] {
            ready.fetch_add(1);
            while (ready.load() != THREADS)
                std::this_thread::yield();
            for (unsigned c = 0; c < CYCLES && problems[t].empty(); ++c) {
                FT_HANDLE handle = nullptr;
                uint32_t channels = 0;
                FT_STATUS status = I2C_OpenChannel(t, &handle);
                if (status != FT_OK) {
                    problems[t] =
                        "open " + std::to_string(c) + ": status " + std::to_string(status);
                    break;
                }
                status = I2C_GetNumChannels(&channels);
                if (status != FT_OK || channels != THREADS)
                    problems[t] = "count " + std::to_string(c) + ": status " +
                                  std::to_string(status) + ", " + std::to_string(channels) +
                                  " channels";
                status = I2C_CloseChannel(handle);
                if (status != FT_OK && problems[t].empty())
                    problems[t] =
                        "close " + std::to_string(c) + ": status " + std::to_string(status);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (unsigned t = 0; t < THREADS; ++t)
        EXPECT_EQ(problems[t], "") << "thread " << t;
    const auto state = adapter::state();
    for (const auto& device : state.at("devices"))
        EXPECT_FALSE(device.at("open").get<bool>()) << device.dump();
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    adapter::reset();
}

}  // namespace
