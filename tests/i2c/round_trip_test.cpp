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

// The one warning that the prescribed streams cause on purpose: the chip still
// drives the last bit of a byte, a 1, while the device pulls its acknowledge low.
const std::string CONTENTION =
    "warning contention on SDA: the chip drives it high while a device pulls it low";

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

    // Both reads refuse their last byte, and the stop ends the transaction.
    // (A read of no bytes has no byte to refuse: the device already drives
    // its first bit when the stop comes.)
    const auto events = adapter::busEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 1);
    ASSERT_FALSE(events.empty());
    if (length > 0) {
        EXPECT_EQ(events.back(), "stop");
    }

    // The only fault a real bus would see is the one the prescribed streams
    // cause: the chip still driving a final 1 while the device acknowledges.
    for (const auto& warning : adapter::warnings()) {
        EXPECT_EQ(warning, CONTENTION);
    }
    if (length > 0) {
        const auto lastRead = std::find_if(events.rbegin(), events.rend(),
                                           [](const auto& e) { return e.rfind("read ", 0) == 0; });
        ASSERT_NE(lastRead, events.rend());
        EXPECT_EQ(lastRead->substr(lastRead->rfind(' ') + 1), "NACK");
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

// A read of every kind, on every chip type, with and without three-phase
// clocking, followed by the next transaction: a pointer write and a read that
// must reach the device and return the right bytes. A read that leaves the
// device driving SDA (the last byte acknowledged) or that the device cannot
// follow (an acknowledge the device samples as not-acknowledge) loses or
// corrupts what comes after it.
struct FollowCase {
    uint32_t type;
    bool threePhase;
    bool fast;
    uint32_t length;
};

// Printed by its fields: GoogleTest's default prints the record's bytes,
// padding included.
void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << "type " << c.type << (c.threePhase ? ", three-phase" : ", no three-phase")
        << (c.fast ? ", fast, " : ", byte by byte, ") << c.length << " bytes";
}

class ReadThenNextTransaction : public ChannelTest,
                                public ::testing::WithParamInterface<FollowCase> {
  protected:
    static constexpr uint8_t FIRST = 1;  // the register the read starts at
    static constexpr uint8_t NEXT = 3;   // the register the next transaction reads

    // The pointer write, as a transaction of its own.
    void point(uint8_t reg) {
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 1, &reg, &transferred, BYTE_BY_BYTE),
                  FT_OK);
        EXPECT_EQ(transferred, 1u);
    }

    // A read of `length` bytes in the way under test, start and stop included.
    adapter::Bytes read(uint32_t length) {
        const bool fast = GetParam().fast;
        adapter::Bytes data(length, 0x5A);
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, length, data.data(), &transferred,
                                 fast ? FAST : BYTE_BY_BYTE | XFER_NACK_LAST_BYTE),
                  FT_OK);
        EXPECT_EQ(transferred, fast ? 8 * length : length);
        return data;
    }
};

// The bus events of a pointer write to `reg`, then of a read of `length`
// bytes of `memory` from there.
std::vector<std::string> pointerWriteAndRead(const adapter::Bytes& memory, uint8_t reg,
                                             uint32_t length) {
    std::vector<std::string> events = {
        "start", "addr 0x50 W ACK", "write " + eventByte(reg) + " ACK",
        "stop",  "start",           "addr 0x50 R ACK"};
    for (uint32_t i = 0; i < length; ++i) {
        events.push_back("read " + eventByte(memory[(reg + i) % memory.size()]) +
                         (i + 1 < length ? " ACK" : " NACK"));
    }
    events.push_back("stop");
    return events;
}

adapter::Bytes expectedBytes(const adapter::Bytes& memory, uint8_t reg, uint32_t length) {
    adapter::Bytes out;
    for (uint32_t i = 0; i < length; ++i)
        out.push_back(memory[(reg + i) % memory.size()]);
    return out;
}

TEST_P(ReadThenNextTransaction, TheBusIsFreeAndTheBytesAreRight) {
    const FollowCase& c = GetParam();
    const adapter::Bytes memory = pattern(256);
    openChannelOn({c.type, c.threePhase ? 0u : CONF_NO_3PHASE},
                  registerDevice(REGISTER_ADDRESS, adapter::hex(memory)));

    point(FIRST);
    EXPECT_EQ(adapter::hex(read(c.length)), adapter::hex(expectedBytes(memory, FIRST, c.length)));
    point(NEXT);
    EXPECT_EQ(adapter::hex(read(2)), adapter::hex(expectedBytes(memory, NEXT, 2)));

    // Every transaction asked for its stop, and every stop reached the bus.
    std::vector<std::string> expected = pointerWriteAndRead(memory, FIRST, c.length);
    const auto next = pointerWriteAndRead(memory, NEXT, 2);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(adapter::busEvents(), expected);
    for (const auto& warning : adapter::warnings()) {
        EXPECT_EQ(warning, CONTENTION);
    }
}

std::vector<FollowCase> followCases() {
    std::vector<FollowCase> cases;
    for (uint32_t type : {4u, 6u, 7u, 8u}) {
        for (bool threePhase : {true, false}) {
            for (bool fast : {false, true}) {
                for (uint32_t length : {1u, 2u, 4u, 300u})
                    cases.push_back({type, threePhase, fast, length});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadThenNextTransaction, ::testing::ValuesIn(followCases()),
                         [](const testing::TestParamInfo<FollowCase>& p) {
                             const FollowCase& c = p.param;
                             return "Type" + std::to_string(c.type) +
                                    (c.threePhase ? "ThreePhase" : "NoThreePhase") +
                                    (c.fast ? "Fast" : "ByteByByte") + std::to_string(c.length);
                         });

}  // namespace
}  // namespace i2c_test
