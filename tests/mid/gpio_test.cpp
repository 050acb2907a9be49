// The upper GPIO pins of an initialised channel: what the tool's two writes
// do to upper pin 0, reading the levels back, and the read's failure paths.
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

class Gpio : public ChannelTest {
  protected:
    // An initialised type 8 channel with clean logs.
    void initialise() {
        openChannel(scenario({device(8, 1)}));
        ChannelConf conf = toolConf();
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        adapter::clearLogs();
    }
};

TEST_F(Gpio, ToolWritesDriveUpperPin0LowThenHigh) {
    initialise();

    ASSERT_EQ(FT_WriteGPIO(handle, 0x01, 0x00), FT_OK);
    Engine e = engine();
    EXPECT_EQ(e.highDirection, 0x01);
    EXPECT_EQ(e.highValue & 0x01, 0x00);

    ASSERT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), FT_OK);
    e = engine();
    EXPECT_EQ(e.highDirection, 0x01);
    EXPECT_EQ(e.highValue & 0x01, 0x01);

    // Value before direction on the wire.
    EXPECT_EQ(adapter::writes(), (std::vector<Bytes>{{0x82, 0x00, 0x01}, {0x82, 0x01, 0x01}}));
    const auto events = adapter::busEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "upper0 low"), events.end());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "upper0 high");
}

TEST_F(Gpio, DirectionZeroMakesEveryPinAnInput) {
    initialise();
    ASSERT_EQ(FT_WriteGPIO(handle, 0x00, 0xFF), FT_OK);
    EXPECT_EQ(engine().highDirection, 0x00);
}

TEST_F(Gpio, ReadReturnsTheLevelsDriven) {
    initialise();
    for (uint8_t pattern : {0xA5, 0x5A, 0x01}) {
        ASSERT_EQ(FT_WriteGPIO(handle, 0xFF, pattern), FT_OK);
        uint8_t levels = 0;
        EXPECT_EQ(FT_ReadGPIO(handle, &levels), FT_OK);
        EXPECT_EQ(levels, pattern);
    }
    const auto reads = adapter::calls("FT_Read");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].at("wanted"), 1);
    EXPECT_EQ(adapter::writes().at(1), (Bytes{0x83, 0x87}));
}

TEST_F(Gpio, ReadWithoutAPlaceForTheLevelsSendsNothing) {
    initialise();
    testing::internal::CaptureStdout();
    EXPECT_EQ(FT_ReadGPIO(handle, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "../../Mid/src/ftdi_mid:96:FT_ReadGPIO(): NULL expression encountered\n");
    EXPECT_TRUE(adapter::calls().empty());
}

// The read takes the head of the queue: a byte left there earlier is taken as
// the levels, and the real answer stays behind it.
TEST_F(Gpio, StaleByteIsReturnedAsTheLevels) {
    initialise();
    ASSERT_EQ(FT_WriteGPIO(handle, 0xFF, 0x0F), FT_OK);
    adapter::injectRx(0, {0x5A});

    uint8_t levels = 0;
    EXPECT_EQ(FT_ReadGPIO(handle, &levels), FT_OK);
    EXPECT_EQ(levels, 0x5A);
    uint32_t waiting = 0;
    ASSERT_EQ(varFunctionPtrLst.FT_GetQueueStatus(handle, &waiting), FT_OK);
    EXPECT_EQ(waiting, 1u);
}

struct ReadFailureCase {
    const char* name;
    const char* fault;
    FT_STATUS status;
    uint8_t valueAfter;  // 0x77 when untouched
    bool hooked;
};

void PrintTo(const ReadFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The failure paths need no initialised engine: the faults hit the first
// write or read of the channel.
class GpioReadFailure : public ChannelTest,
                        public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(GpioReadFailure, ReportsTheStatusAndLeavesOrClearsTheByte) {
    const auto& c = GetParam();
    openChannel(scenario({device(8, 1)}, std::string(R"("faults": [)") + c.fault + "]"));
    // A read timeout as the initialisation sets it: without one the driver would wait for good.
    ASSERT_EQ(varFunctionPtrLst.FT_SetTimeouts(handle, 5000, 5000), FT_OK);
    const unsigned hooksBefore = Infra_DbgStatusCount();

    uint8_t levels = 0x77;
    EXPECT_EQ(FT_ReadGPIO(handle, &levels), c.status);
    EXPECT_EQ(levels, c.valueAfter);
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore + (c.hooked ? 1u : 0u));
    if (c.hooked) {
        EXPECT_EQ(Infra_DbgLastStatus(), c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GpioReadFailure,
    ::testing::Values(ReadFailureCase{"CommandWriteFails",
                                      R"({"call": "FT_Write", "nth": 1, "status": 4})", FT_IO_ERROR,
                                      0x77, true},
                      ReadFailureCase{"ReadFails", R"({"call": "FT_Read", "nth": 1, "status": 4})",
                                      FT_IO_ERROR, 0x77, true},
                      // No answer: the engine is not in MPSSE mode, so the read times out.
                      ReadFailureCase{"ReadTimesOut", "", FT_IO_ERROR, 0x00, false},
                      // A read that delivers no byte within the timeout: 4, the byte cleared.
                      ReadFailureCase{"NoByteDelivered",
                                      R"({"call": "FT_Read", "nth": 1, "deliver": 0})", FT_IO_ERROR,
                                      0x00, false}),
    CaseName());

// A driver that reports more than the one byte asked for delivered that byte.
TEST_F(Gpio, ReadReportingMoreThanOneByteDeliveredTheOne) {
    openChannel(
        scenario({device(8, 1)}, R"("faults": [{"call": "FT_Read", "nth": 1, "overstate": 5}])"));
    ASSERT_EQ(varFunctionPtrLst.FT_SetTimeouts(handle, 5000, 5000), FT_OK);
    adapter::injectRx(0, {0x5A});
    uint8_t levels = 0x77;
    EXPECT_EQ(FT_ReadGPIO(handle, &levels), FT_OK);
    EXPECT_EQ(levels, 0x5A);
    EXPECT_EQ(adapter::calls("FT_Read").back().at("got"), 6);
}

TEST_F(Gpio, WriteFailureIsReturnedUnhooked) {
    openChannel(
        scenario({device(8, 1)}, R"("faults": [{"call": "FT_Write", "nth": 1, "status": 4}])"));
    const unsigned hooksBefore = Infra_DbgStatusCount();
    EXPECT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), FT_IO_ERROR);
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);
}

// The driver's write timeout can pass with part of the command taken and
// status 0: unless all 3 bytes went, the write failed. The command is the same.
TEST_F(Gpio, WriteOfWhichTheDriverTookPartFails) {
    for (uint32_t take : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "take " << take);
        openChannel(scenario(
            {device(8, 1)},
            R"("faults": [{"call": "FT_Write", "nth": 1, "take": )" + std::to_string(take) + "}]"));
        const unsigned hooksBefore = Infra_DbgStatusCount();
        EXPECT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), take == 3 ? FT_OK : FT_IO_ERROR);
        EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);
        const auto writes = adapter::calls("FT_Write");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].at("data"), "820101");
        EXPECT_EQ(writes[0].at("sent"), take);
        EXPECT_TRUE(adapter::warnings().empty());
        ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);
        handle = nullptr;
    }
}

// A type 7 chip has no upper pins: once the library has initialised such a
// channel, neither function reaches the driver. The other chips have them.
TEST_F(Gpio, Type7HasNoUpperPinsOnceInitialised) {
    for (uint32_t type : {4u, 6u, 7u, 8u}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        openChannel(scenario({device(type, 1)}));
        ChannelConf conf = toolConf();
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        adapter::clearLogs();

        const bool pins = type != 7;
        const FT_STATUS expected = pins ? FT_OK : FT_NOT_SUPPORTED;
        EXPECT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), expected);
        uint8_t levels = 0xEE;
        EXPECT_EQ(FT_ReadGPIO(handle, &levels), expected);
        EXPECT_EQ(levels, pins ? 0xFF : 0xEE) << "pin 0 driven high, the inputs pulled up";
        if (pins) {
            EXPECT_EQ(adapter::writes(), (std::vector<Bytes>{{0x82, 0x01, 0x01}, {0x83, 0x87}}));
        } else {
            EXPECT_TRUE(adapter::calls().empty()) << "a driver call";
        }
        EXPECT_EQ(engine().queued, 0u);
        ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);
        handle = nullptr;
    }
}

// A type 7 handle the library has not initialised since it opened it keeps
// the plain behaviour: the command goes out.
TEST_F(Gpio, AType7HandleNotInitialisedHereSendsTheCommands) {
    openChannel(scenario({device(7, 1)}));
    ChannelConf conf = toolConf();
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    adapter::clearLogs();
    EXPECT_EQ(FT_WriteGPIO(handle, 0x01, 0x01), FT_OK);
    EXPECT_EQ(adapter::writes(), (std::vector<Bytes>{{0x82, 0x01, 0x01}}));
    EXPECT_TRUE(adapter::warnings().empty());
}

}  // namespace
}  // namespace mid_test
