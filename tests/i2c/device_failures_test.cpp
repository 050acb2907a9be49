// Device write and read on the byte-by-byte path against a fault at every
// channel write and read of a three-byte transaction with start and stop.
//
// Channel calls of the write: FT_Write 1 start, 2 address, 3 to 5 the data
// bytes, 6 stop; FT_Read 1 the address acknowledge, 2 to 4 the data
// acknowledges. Of the read: FT_Write 1 start, 2 address, 3 to 5 the
// read-byte streams, 6 stop; FT_Read 1 the address acknowledge, 2 to 4 the
// data bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

struct FailureCase {
    std::string name;
    bool read;
    uint32_t length;
    Fault fault;
    FT_STATUS status;
    uint32_t transferred;
    bool stop;           // whether a stop condition was written
    FT_STATUS hookSaw;   // FT_OK: the hook saw nothing
    unsigned bytesRead;  // read: leading bytes of `data` filled
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceFailures : public ChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailures, FailAsTheirTableSays) {
    const FailureCase& c = GetParam();
    const uint8_t memory[3] = {0xA1, 0xB2, 0xC3};
    openChannel(registerDevice(REGISTER_ADDRESS, "a1b2c3"), {c.fault});
    uint8_t data[3] = {0xEE, 0xEE, 0xEE};
    uint32_t transferred = UNTOUCHED;
    const FT_STATUS status =
        c.read ? I2C_DeviceRead(handle, REGISTER_ADDRESS, c.length, data, &transferred, 0x03)
               : I2C_DeviceWrite(handle, REGISTER_ADDRESS, c.length, data, &transferred, 0x03);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(transferred, c.transferred);
    EXPECT_EQ(stopSent(), c.stop);
    expectHookSaw(c.hookSaw);
    if (c.read) {
        // Bytes read before the failure stay; the failed position and those
        // after it keep their old contents.
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(data[i], i < c.bytesRead ? memory[i] : 0xEE) << i;
    }
}

constexpr uint32_t NONE = UNTOUCHED;

INSTANTIATE_TEST_SUITE_P(
    Write, DeviceFailures,
    ::testing::Values(FailureCase{"StartFails", false, 3, writeFails(1), WRITE_FAILURE, NONE, false,
                                  WRITE_FAILURE, 0},
                      FailureCase{"AddressWriteFails", false, 3, writeFails(2), WRITE_FAILURE, NONE,
                                  false, WRITE_FAILURE, 0},
                      FailureCase{"AddressTakes11Of12", false, 3, writeTakes(2, 11), FT_IO_ERROR,
                                  NONE, false, FT_IO_ERROR, 0},
                      FailureCase{"AddressAckReadFails", false, 3, readFails(1), READ_FAILURE, NONE,
                                  false, READ_FAILURE, 0},
                      FailureCase{"AddressAckNotDelivered", false, 3, readDelivers(1, 0),
                                  FT_IO_ERROR, NONE, false, FT_IO_ERROR, 0},
                      // A failed byte with bytes after it: 4, no stop; the driver's status
                      // reached the hook inside the primitive, the 4 does not.
                      FailureCase{"FirstByteWriteFails", false, 3, writeFails(3), FT_IO_ERROR, 1,
                                  false, WRITE_FAILURE, 0},
                      FailureCase{"SecondByteTakes11Of12", false, 3, writeTakes(4, 11), FT_IO_ERROR,
                                  2, false, FT_OK, 0},
                      FailureCase{"SecondByteAckNotDelivered", false, 3, readDelivers(3, 0),
                                  FT_IO_ERROR, 2, false, FT_OK, 0},
                      // The last byte failing: its own status, the whole count, and the stop.
                      FailureCase{"LastByteWriteFails", false, 3, writeFails(5), WRITE_FAILURE, 3,
                                  true, WRITE_FAILURE, 0},
                      FailureCase{"LastByteTakes11Of12", false, 3, writeTakes(5, 11), FT_IO_ERROR,
                                  3, true, FT_OK, 0},
                      FailureCase{"LastByteAckReadFails", false, 3, readFails(4), READ_FAILURE, 3,
                                  true, READ_FAILURE, 0},
                      FailureCase{"StopFails", false, 3, writeFails(6), WRITE_FAILURE, 3, true,
                                  WRITE_FAILURE, 0},
                      FailureCase{"StopFailsAfterNoData", false, 0, writeFails(3), WRITE_FAILURE, 0,
                                  true, WRITE_FAILURE, 0}),
    [](const auto& p) { return p.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Read, DeviceFailures,
    ::testing::Values(FailureCase{"StartFails", true, 3, writeFails(1), WRITE_FAILURE, NONE, false,
                                  WRITE_FAILURE, 0},
                      FailureCase{"AddressTakes11Of12", true, 3, writeTakes(2, 11), FT_IO_ERROR,
                                  NONE, false, FT_IO_ERROR, 0},
                      FailureCase{"AddressAckReadFails", true, 3, readFails(1), READ_FAILURE, NONE,
                                  false, READ_FAILURE, 0},
                      FailureCase{"FirstByteStreamFails", true, 3, writeFails(3), FT_IO_ERROR, 1,
                                  false, WRITE_FAILURE, 0},
                      FailureCase{"SecondByteStreamTakes11Of12", true, 3, writeTakes(4, 11),
                                  FT_IO_ERROR, 2, false, FT_OK, 1},
                      FailureCase{"SecondByteReadFails", true, 3, readFails(3), FT_IO_ERROR, 2,
                                  false, READ_FAILURE, 1},
                      FailureCase{"SecondByteNotDelivered", true, 3, readDelivers(3, 0),
                                  FT_IO_ERROR, 2, false, FT_OK, 1},
                      FailureCase{"LastByteStreamFails", true, 3, writeFails(5), WRITE_FAILURE, 3,
                                  true, WRITE_FAILURE, 2},
                      FailureCase{"LastByteReadFails", true, 3, readFails(4), READ_FAILURE, 3, true,
                                  READ_FAILURE, 2},
                      FailureCase{"LastByteNotDelivered", true, 3, readDelivers(4, 0), FT_IO_ERROR,
                                  3, true, FT_OK, 2},
                      FailureCase{"StopFails", true, 3, writeFails(6), WRITE_FAILURE, 3, true,
                                  WRITE_FAILURE, 3}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace i2c_test
