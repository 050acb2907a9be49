// A chip unplugged under the daemon: each request on its channel fails with
// I2C_STATUS_UNPLUGGED (a new client's open too) while the other chip serves
// on; when a chip with the same serial number is back, the daemon takes it up
// again under the same channel, and the clients' next requests are carried.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bus.h"
#include "daemon_harness.h"

#if !defined(TAVREL_I2CD_REPLUG_SHIM)
#error "TAVREL_I2CD_REPLUG_SHIM: the preloaded module that plugs a chip back in, from the build"
#endif

namespace i2cd_test {
namespace {

namespace ba = bus_access;

// A write of a pattern to the register device and its read back: the status,
// and whether every byte read was the one written.
FT_STATUS write_and_read_back(ba::Bus& bus, uint8_t seed, bool& right) {
    uint8_t out[9] = {0x40};
    for (int i = 1; i < 9; ++i)
        out[i] = static_cast<uint8_t>(seed + 7 * i);
    uint8_t pointer = 0x40, in[8] = {};
    I2C_Message write = {0x50, 0, 9, out};
    I2C_Message read[2] = {{0x50, 0, 1, &pointer}, {0x50, I2C_MSG_READ, 8, in}};
    FT_STATUS status = bus.transfer(&write, 1, nullptr);
    if (status == FT_OK) status = bus.transfer(read, 2, nullptr);
    right = status != FT_OK || std::equal(in, in + 8, out + 1);
    return status;
}

TEST(Unplugging, RequestsFailUntilTheChipIsBackThenTheDaemonTakesItUpAgain) {
    const std::string folder = make_folder();
    const std::string fifo = folder + "/replug";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Daemon daemon(folder);
    std::string scenario = kScenario;
    // Chip 0 goes at the 80th write: after its set-up and a few dozen transactions.
    scenario.insert(1,
                    R"("faults": [{"call": "FT_Write", "nth": 80, "device": 0, "unplug": true}],)");
    daemon.set_scenario(scenario);
    daemon.add_environment(std::string("LD_PRELOAD=") + TAVREL_I2CD_REPLUG_SHIM);
    daemon.add_environment("I2CD_TEST_REPLUG_FIFO=" + fifo);
    daemon.add_environment("ASAN_OPTIONS=verify_asan_link_order=0");
    ASSERT_TRUE(daemon.start({"--serial", "VA000001", "--serial", "VA000002"})) << daemon.log();

    ba::BusChoice first{std::nullopt, "VA000001"}, second{std::nullopt, "VA000002"};
    auto a = ba::open_through_daemon(daemon.socket(), first, {});
    auto b = ba::open_through_daemon(daemon.socket(), second, {});
    ASSERT_EQ(a.status, FT_OK) << a.message;
    ASSERT_EQ(b.status, FT_OK) << b.message;

    bool right = true;
    unsigned carried = 0;
    FT_STATUS status = FT_OK;
    while (carried < 500 &&
           (status = write_and_read_back(*a.bus, static_cast<uint8_t>(carried), right)) == FT_OK) {
        ASSERT_TRUE(right) << "round " << carried;
        ++carried;
    }
    EXPECT_GT(carried, 0u);
    EXPECT_EQ(status, I2C_STATUS_UNPLUGGED) << a.bus->message() << daemon.log();

    // An error for each request, and for a new client; the other chip serves on.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.bus->probe(0x50, I2C_PROBE_AUTO), I2C_STATUS_UNPLUGGED);
        EXPECT_NE(a.bus->message().find("VA000001"), std::string::npos) << a.bus->message();
    }
    EXPECT_EQ(ba::open_through_daemon(daemon.socket(), first, {}).status, I2C_STATUS_UNPLUGGED);
    EXPECT_EQ(write_and_read_back(*b.bus, 3, right), FT_OK) << b.bus->message();
    EXPECT_TRUE(right);

    // Back in: the same client's next request is carried on the chip taken up again.
    std::ofstream(fifo) << "0\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(fifo + ".done").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(read_file(fifo + ".done"), "0\n") << "vd2xx_replug in the daemon's process";
    EXPECT_EQ(write_and_read_back(*a.bus, 9, right), FT_OK) << a.bus->message();
    EXPECT_TRUE(right);
    EXPECT_EQ(ba::open_through_daemon(daemon.socket(), first, {}).status, FT_OK);

    a.bus.reset();
    b.bus.reset();
    EXPECT_EQ(daemon.terminate(), 0) << daemon.log();
    EXPECT_EQ(occurrences(daemon.log(), "VA000001 was unplugged"), 1u) << daemon.log();
    EXPECT_EQ(occurrences(daemon.log(), "channel VA000001 (bus 0) set up"), 2u) << daemon.log();
    EXPECT_EQ(warnings(daemon.transcript()), std::vector<std::string>{});
}

}  // namespace
}  // namespace i2cd_test
