// The master's acknowledge follows the clocking of its channel: sent with
// rising-edge data (0x12) where three-phase clocking is in effect, with
// falling-edge data (0x13) where it is not. What the library knows of each
// handle lives in a small table: set by the initialisation, forgotten at open
// and close, full without failing anything, and shared safely by threads that
// each use their own handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "i2c.h"
#include "i2c_fixture.h"
#include "infra.h"

namespace i2c_test {
namespace {

// The acknowledge opcode in the streams of a two-byte read, byte by byte (the
// read-byte streams) and fast (the chunks' answers), on the open channel.
struct AckStreams {
    std::string byteByByte;  // the two read-byte streams
    std::string fast;        // the answers inside the one fast stream
};

class Clocking : public ChannelTest {
  protected:
    AckStreams readTwice() {
        AckStreams seen;
        uint8_t data[2] = {};
        uint32_t transferred = 0;
        adapter::clearLogs();
        EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, data, &transferred, 0x0B), FT_OK);
        const auto bytewise = writes();
        for (size_t i = 2; i + 1 < bytewise.size(); ++i)
            seen.byteByByte += bytewise[i];
        adapter::clearLogs();
        EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, data, &transferred, 0x13), FT_OK);
        const auto fast = writes();
        EXPECT_EQ(fast.size(), 1u);
        if (!fast.empty()) {
            // The two chunks sit between the address block and the stop.
            seen.fast = fast[0].substr(2 * (93 + 11), 2 * 2 * 11);
        }
        return seen;
    }
};

AckStreams expectedStreams(bool threePhase) {
    const std::string op = threePhase ? "12" : "13";
    return {readByte(true, threePhase) + readByte(false, threePhase),
            "8000112207800213" + op + "0000" + "8000112207800213" + op + "0080"};
}

void expectStreams(const AckStreams& seen, bool threePhase) {
    const AckStreams expected = expectedStreams(threePhase);
    EXPECT_EQ(seen.byteByByte, expected.byteByByte);
    EXPECT_EQ(seen.fast, expected.fast);
}

TEST_F(Clocking, TheMastersAcknowledgeFollowsTheChannelsClocking) {
    struct Case {
        uint32_t type;
        uint32_t options;
        bool threePhase;  // in effect after the initialisation
    };
    for (const Case& c :
         {Case{8, 0, true}, Case{7, 0, true}, Case{6, 0, true}, Case{8, CONF_NO_3PHASE, false},
          Case{7, CONF_NO_3PHASE, false}, Case{6, CONF_NO_3PHASE, false}, Case{4, 0, false},
          Case{4, CONF_NO_3PHASE, false}, Case{8, CONF_DRIVE_ONLY_ZERO, true},
          Case{8, CONF_DRIVE_ONLY_ZERO | CONF_NO_3PHASE, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " options " << c.options);
        openChannelOn({c.type, c.options}, registerDevice(REGISTER_ADDRESS, "a1b2"));
        EXPECT_EQ(I2C_ThreePhaseInEffect(handle), c.threePhase);
        expectStreams(readTwice(), c.threePhase);
    }
}

// Each initialisation sets what holds for the handle; open and close forget
// it, so that a handle the library has not initialised gets the treatment of
// three-phase clocking, whatever an earlier handle of the same value had.
TEST_F(Clocking, TheRecordFollowsInitialisationOpenAndClose) {
    openChannelOn({8, CONF_NO_3PHASE}, registerDevice(REGISTER_ADDRESS, "a1b2"));
    expectStreams(readTwice(), false);

    ChannelConf conf{100000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    expectStreams(readTwice(), true);
    conf.options = CONF_NO_3PHASE;
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    expectStreams(readTwice(), false);

    // Closed and opened again (the adapter hands out the same value): not
    // initialised by the library since.
    const FT_HANDLE first = handle;
    ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);
    handle = nullptr;
    EXPECT_TRUE(I2C_ThreePhaseInEffect(first));
    ASSERT_EQ(I2C_InitChannel(first, &conf), FT_INVALID_HANDLE) << "closed";
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_EQ(handle, first);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(handle));

    // Closed by the driver directly, past the library, and opened again.
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    EXPECT_FALSE(I2C_ThreePhaseInEffect(handle));
    ASSERT_EQ(varFunctionPtrLst.FT_Close(handle), FT_OK);
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_EQ(handle, first);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(handle));
    expectStreams(readTwice(), true);
}

// An initialisation that fails leaves three-phase clocking off, and the handle
// is treated so: here the three-phase command, the last write of the
// initialisation, fails.
TEST_F(Clocking, AFailedInitialisationCountsAsClockingWithoutThreePhase) {
    const std::string bus = registerDevice(REGISTER_ADDRESS, "a1b2");
    adapter::load(adapter::oneDevice(8, bus));
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ChannelConf conf{100000, 2, 0};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    const auto initWrites = adapter::calls("FT_Write");
    ASSERT_FALSE(initWrites.empty());
    ASSERT_EQ(initWrites.back().at("data"), "8c");

    adapter::load(adapter::oneDevice(8, bus,
                                     R"("faults": [{"call": "FT_Write", "nth": )" +
                                         std::to_string(initWrites.size()) + R"(, "status": 4}])"));
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    conf.clockRate = 100000;
    EXPECT_EQ(I2C_InitChannel(handle, &conf), FT_IO_ERROR);
    EXPECT_FALSE(adapter::state().at("devices").at(0).at("engine").at("three_phase").get<bool>());
    EXPECT_FALSE(I2C_ThreePhaseInEffect(handle));
    expectStreams(readTwice(), false);
}

// The table itself, on handle values that no driver hands out here.
class ClockingTable : public ::testing::Test {
  protected:
    static FT_HANDLE fake(unsigned n) {
        return reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(0x7F000000u + 16u * n));
    }
    void TearDown() override {
        for (unsigned n = 0; n < 4 * I2C_CLOCKING_SLOTS; ++n)
            I2C_ForgetClocking(fake(n));
    }
};

TEST_F(ClockingTable, AFullTableFallsBackToThreePhaseAndNeverFails) {
    // Recording a handle twice takes one slot.
    I2C_RecordClocking(fake(0), false);
    I2C_RecordClocking(fake(0), false);
    for (unsigned n = 1; n < I2C_CLOCKING_SLOTS; ++n)
        I2C_RecordClocking(fake(n), false);
    for (unsigned n = 0; n < I2C_CLOCKING_SLOTS; ++n)
        EXPECT_FALSE(I2C_ThreePhaseInEffect(fake(n))) << n;

    // One more does not fit: it keeps the default treatment.
    const FT_HANDLE extra = fake(I2C_CLOCKING_SLOTS);
    I2C_RecordClocking(extra, false);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(extra));

    // A handle forgotten, or switched to three-phase clocking, frees its slot.
    I2C_ForgetClocking(fake(3));
    I2C_RecordClocking(fake(5), true);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(fake(3)));
    EXPECT_TRUE(I2C_ThreePhaseInEffect(fake(5)));
    I2C_RecordClocking(extra, false);
    EXPECT_FALSE(I2C_ThreePhaseInEffect(extra));
    I2C_RecordClocking(fake(3), false);
    EXPECT_FALSE(I2C_ThreePhaseInEffect(fake(3)));
    I2C_RecordClocking(fake(5), false);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(fake(5))) << "full again";

    // A null handle is never recorded.
    I2C_ForgetClocking(fake(7));
    I2C_RecordClocking(nullptr, false);
    EXPECT_TRUE(I2C_ThreePhaseInEffect(nullptr));
    I2C_RecordClocking(fake(7), false);
    EXPECT_FALSE(I2C_ThreePhaseInEffect(fake(7))) << "the freed slot is still free";
}

// Threads that each use their own handles see only their own records, while
// the others claim and free slots at the same time.
TEST_F(ClockingTable, ThreadsWithTheirOwnHandlesSeeTheirOwnRecords) {
    constexpr unsigned kThreads = 8;
    constexpr unsigned kHandlesEach = 3;  // 24 handles: they always fit
    static_assert(kThreads * kHandlesEach <= I2C_CLOCKING_SLOTS);
    std::vector<unsigned> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (unsigned round = 0; round < 5000; ++round) {
                for (unsigned k = 0; k < kHandlesEach; ++k) {
                    const FT_HANDLE h = fake(t * kHandlesEach + k);
                    const bool threePhase = (round + k + t) % 3 == 0;
                    I2C_RecordClocking(h, threePhase);
                    if (I2C_ThreePhaseInEffect(h) != threePhase) ++mismatches[t];
                }
                for (unsigned k = 0; k < kHandlesEach; ++k) {
                    const FT_HANDLE h = fake(t * kHandlesEach + k);
                    if (round % 2 == 0) I2C_ForgetClocking(h);
                    if (round % 2 == 0 && !I2C_ThreePhaseInEffect(h)) ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
}  // namespace i2c_test
