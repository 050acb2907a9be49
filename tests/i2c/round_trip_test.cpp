// Data through the bus: the register device keeps what either path writes
// and hands it back to either path, and both paths put the same transaction
// on the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

constexpr uint32_t BYTE_BY_BYTE = XFER_START_BIT | XFER_STOP_BIT;
constexpr uint32_t FAST = XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES;
constexpr uint8_t FIRST_REGISTER = 0x00;

// Distinct neighbouring bytes that repeat with the device's 256-byte memory,
// so that a transfer longer than the memory wraps onto the same values.
adapter::Bytes pattern(uint32_t length) {
    adapter::Bytes out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>((i % 256) * 37 + 11);
    return out;
}

class RoundTrip : public ChannelTest,
                  public ::testing::WithParamInterface<std::tuple<uint32_t, uint32_t, uint32_t>> {
  protected:
    // The register number, then the data.
    FT_STATUS writeRegisters(const adapter::Bytes& data, uint32_t options) {
        adapter::Bytes message(data.size() + 1);
        message[0] = FIRST_REGISTER;
        std::copy(data.begin(), data.end(), message.begin() + 1);
        uint32_t transferred = UNTOUCHED;
        const FT_STATUS status =
            I2C_DeviceWrite(handle, REGISTER_ADDRESS, static_cast<uint32_t>(message.size()),
                            message.data(), &transferred, options);
        EXPECT_EQ(transferred, message.size());
        return status;
    }

    // The register number without a stop, then the read from a repeated start.
    FT_STATUS readRegisters(adapter::Bytes* data, uint32_t options) {
        const uint8_t first = FIRST_REGISTER;
        uint32_t transferred = UNTOUCHED;
        FT_STATUS status =
            I2C_DeviceWrite(handle, REGISTER_ADDRESS, 1, &first, &transferred, XFER_START_BIT);
        if (status != FT_OK) return status;
        // One byte of room more, so that even an empty read has a buffer.
        const auto length = static_cast<uint32_t>(data->size());
        data->push_back(0);
        status =
            I2C_DeviceRead(handle, REGISTER_ADDRESS, length, data->data(), &transferred, options);
        data->pop_back();
        const uint32_t expected = length * ((options & XFER_FAST_BYTES) != 0 ? 8 : 1);
        EXPECT_EQ(transferred, expected);
        return status;
    }
};

TEST_P(RoundTrip, TheDeviceReturnsWhatWasWritten) {
    const auto [length, writeOptions, readOptions] = GetParam();
    openChannel(registerDevice());
    const adapter::Bytes written = pattern(length);
    ASSERT_EQ(writeRegisters(written, writeOptions), FT_OK);

    adapter::Bytes read(length, 0x5A);
    ASSERT_EQ(readRegisters(&read, readOptions | XFER_NACK_LAST_BYTE), FT_OK);
    EXPECT_EQ(adapter::hex(read), adapter::hex(written));

    // The byte-by-byte read refuses its last byte and the stop ends the
    // transaction. The fast read acknowledges every byte, the last one too,
    // so the device goes on driving SDA and may keep the stop from the bus.
    const auto events = adapter::busEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 1);

    // The only faults a real bus would see are the ones the prescribed streams
    // cause: the chip still driving a final 1 while the device acknowledges,
    // and the device driving on after a fast read acknowledged its last byte.
    for (const auto& warning : adapter::warnings()) {
        const bool knownContention =
            warning.rfind("warning contention on SDA: the chip drives it high", 0) == 0;
        const bool fastReadAcknowledgedLast =
            (readOptions & XFER_FAST_BYTES) != 0 &&
            warning.find("acknowledged the last") != std::string::npos;
        EXPECT_TRUE(knownContention || fastReadAcknowledgedLast) << warning;
    }
    if (length > 0) {
        const bool fastRead = (readOptions & XFER_FAST_BYTES) != 0;
        const auto lastRead = std::find_if(events.rbegin(), events.rend(),
                                           [](const auto& e) { return e.rfind("read ", 0) == 0; });
        ASSERT_NE(lastRead, events.rend());
        EXPECT_EQ(lastRead->substr(lastRead->rfind(' ') + 1), fastRead ? "ACK" : "NACK");
        if (!fastRead) {
            EXPECT_EQ(events.back(), "stop");
        }
    }
}

std::string roundTripName(
    const testing::TestParamInfo<std::tuple<uint32_t, uint32_t, uint32_t>>& p) {
    const auto [length, writeOptions, readOptions] = p.param;
    return std::to_string(length) + "Bytes" + (writeOptions == FAST ? "FastWrite" : "ByteWrite") +
           (readOptions == FAST ? "FastRead" : "ByteRead");
}

INSTANTIATE_TEST_SUITE_P(Paths, RoundTrip,
                         ::testing::Combine(::testing::Values(0u, 1u, 3u, 300u),
                                            ::testing::Values(BYTE_BY_BYTE, FAST),
                                            ::testing::Values(BYTE_BY_BYTE, FAST)),
                         roundTripName);

// The fast write and the byte-by-byte write of the same bytes are the same
// transaction on the bus; only the USB traffic differs.
using BothPaths = ChannelTest;

TEST_F(BothPaths, PutTheSameWriteTransactionOnTheBus) {
    const auto busEventsOfWrite = [this](const adapter::Bytes& data, uint32_t options) {
        openChannel(registerDevice());
        adapter::Bytes buffer = data;
        buffer.push_back(0);  // room even for an empty write
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, static_cast<uint32_t>(data.size()),
                                  buffer.data(), &transferred, options),
                  FT_OK);
        return adapter::busEvents();
    };
    for (uint32_t length : {0u, 1u, 3u, 300u}) {
        SCOPED_TRACE(length);
        const adapter::Bytes data = pattern(length);
        const auto fast = busEventsOfWrite(data, FAST);
        EXPECT_EQ(fast.size(), length + 3);
        EXPECT_EQ(fast, busEventsOfWrite(data, BYTE_BY_BYTE));
    }
}

}  // namespace
}  // namespace i2c_test
