// The master's acknowledge follows the clocking of its channel: sent with
// rising-edge data (0x12) where three-phase clocking is in effect, with
// falling-edge data (0x13) where it is not, as the channel layer's per-handle
// record says: set by the initialisation, reset at open and forgotten at
// close.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace i2c_test
