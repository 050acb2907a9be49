// Fast transfers: the one stream that carries a whole transaction, the
// replies read after it, the count in `transferred`, and every failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "i2c.h"
#include "i2c_fixture.h"
#include "infra.h"
#include "mid.h"

namespace i2c_test {
namespace {

// The blocks of a fast stream, as hex. `bits` is the chunk's bit count.
std::string countByte(unsigned bits) {
    return byteHex(static_cast<uint8_t>(bits - 1));
}
std::string addressBlock(uint8_t byte) {
    return "800213"
           "1307" +
           byteHex(byte) +
           "800011"
           "2200";
}
std::string writeChunk(unsigned bits, uint8_t data) {
    return "800213"
           "13" +
           countByte(bits) + byteHex(data);
}
std::string writeChunkWithAck(unsigned bits, uint8_t data) {
    return writeChunk(bits, data) +
           "800011"
           "2200";
}
std::string readChunk(unsigned bits) {
    return "800011"
           "22" +
           countByte(bits);
}
std::string readChunkWithAck(unsigned bits) {
    return readChunk(bits) +
           "800213"
           "120000";
}
// The last chunk of a read is refused: the device stops sending.
std::string readChunkWithNack(unsigned bits) {
    return readChunk(bits) +
           "800213"
           "120080";
}

// The streams are those of a device at 0x28, the tool's sensor address.
constexpr uint32_t DEVICE = 0x28;
const std::string ADDRESS_W = addressBlock(0x50);
const std::string ADDRESS_R = addressBlock(0x51);

struct StreamCase {
    std::string name;
    bool read;
    uint32_t address;
    uint32_t length;
    adapter::Bytes data;  // what a write sends
    uint32_t options;
    std::string stream;  // the one channel write
    std::vector<unsigned> reads;
    uint32_t transferred;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class FastStreams : public ChannelTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FastStreams, OneWriteCarriesTheWholeTransaction) {
    const StreamCase& c = GetParam();
    openChannel(registerDevice(DEVICE));
    adapter::Bytes buffer = c.data;
    buffer.resize(8, 0);
    uint32_t transferred = UNTOUCHED;
    const FT_STATUS status = c.read ? I2C_FastRead(handle, c.address, c.length, buffer.data(),
                                                   nullptr, &transferred, c.options)
                                    : I2C_FastWrite(handle, c.address, c.length, buffer.data(),
                                                    nullptr, &transferred, c.options);
    EXPECT_EQ(status, FT_OK);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0], c.stream);
    EXPECT_EQ(readSizes(), c.reads);
    EXPECT_EQ(transferred, c.transferred);
    expectHookSaw(FT_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FastStreams,
    ::testing::Values(
        // The tool's command write: 93 + 11 + 3 x 11 + 93 = 230 bytes.
        StreamCase{"ThreeBytesWithStartStopAndAcks",
                   false,
                   DEVICE,
                   3,
                   {0xA0, 0x00, 0x00},
                   0x13,
                   START + ADDRESS_W + writeChunkWithAck(8, 0xA0) + writeChunkWithAck(8, 0x00) +
                       writeChunkWithAck(8, 0x00) + STOP,
                   {1, 3},
                   3},
        // Bits mode: 12 bits are a full chunk and the high four bits of 0xCD.
        StreamCase{"TwelveBitsPlain",
                   false,
                   DEVICE,
                   12,
                   {0xAB, 0xCD},
                   0x23,
                   START + ADDRESS_W + writeChunk(8, 0xAB) + writeChunk(4, 0xCD) + STOP,
                   {1},
                   12},
        StreamCase{
            "TwelveBitsWithAcks",
            false,
            DEVICE,
            12,
            {0xAB, 0xCD},
            0x33,
            START + ADDRESS_W + writeChunkWithAck(8, 0xAB) + writeChunkWithAck(4, 0xCD) + STOP,
            {1, 2},
            12},
        StreamCase{"BytesPlain",
                   false,
                   DEVICE,
                   2,
                   {0x12, 0x34},
                   0x00,
                   ADDRESS_W + writeChunk(8, 0x12) + writeChunk(8, 0x34),
                   {1},
                   2},
        // 197 bytes; with acknowledges asked for there is still none to read.
        StreamCase{"EmptyWrite", false, DEVICE, 0, {}, 0x03, START + ADDRESS_W + STOP, {1}, 0},
        StreamCase{
            "EmptyWriteWithAcks", false, DEVICE, 0, {}, 0x13, START + ADDRESS_W + STOP, {1}, 0},
        // 22 bytes: no address block, no address acknowledge.
        StreamCase{"NoAddress",
                   false,
                   DEVICE,
                   2,
                   {0x12, 0x34},
                   0x50,
                   writeChunkWithAck(8, 0x12) + writeChunkWithAck(8, 0x34),
                   {2},
                   2},
        // The address is shifted and cut to 8 bits: 0xC5 becomes 0x8A.
        StreamCase{"AddressCutToEightBits",
                   false,
                   0xC5,
                   1,
                   {0x00},
                   0x13,
                   START + addressBlock(0x8A) + writeChunkWithAck(8, 0x00) + STOP,
                   {1, 1},
                   1},
        // 219 bytes; a read reports bits moved, 16 for two bytes. Its last
        // byte is refused, so that the device lets go of SDA for the stop.
        StreamCase{"TwoBytesRead",
                   true,
                   DEVICE,
                   2,
                   {},
                   0x13,
                   START + ADDRESS_R + readChunkWithAck(8) + readChunkWithNack(8) + STOP,
                   {1, 2},
                   16},
        StreamCase{"TwelveBitsReadWithAcks",
                   true,
                   DEVICE,
                   12,
                   {},
                   0x33,
                   START + ADDRESS_R + readChunkWithAck(8) + readChunkWithNack(4) + STOP,
                   {1, 2},
                   12},
        StreamCase{"TwelveBitsRead",
                   true,
                   DEVICE,
                   12,
                   {},
                   0x23,
                   START + ADDRESS_R + readChunk(8) + readChunk(4) + STOP,
                   {1, 2},
                   12},
        StreamCase{"ReadWithoutAddress", true, DEVICE, 1, {}, 0x50, readChunkWithNack(8), {1}, 8},
        StreamCase{
            "EmptyRead", true, 0xC5, 0, {}, 0x13, START + addressBlock(0x8B) + STOP, {1}, 0}),
    [](const auto& p) { return p.param.name; });

using FastTransfers = ChannelTest;

TEST_F(FastTransfers, DeviceWriteHandsTheToolsWriteToTheFastPathAfterAPurge) {
    openChannel(registerDevice());
    const uint8_t command[] = {0xA0, 0x00, 0x00};
    uint32_t transferred = UNTOUCHED;
    EXPECT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 3, command, &transferred, 0x13), FT_OK);
    EXPECT_EQ(transferred, 3u);

    const auto calls = adapter::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].at("call"), "FT_Purge");
    EXPECT_EQ(calls[0].at("mask"), 3);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].size(), 2u * 230);
    EXPECT_EQ(adapter::busEvents(),
              (std::vector<std::string>{"start", "addr 0x50 W ACK", "write 0xA0 ACK",
                                        "write 0x00 ACK", "write 0x00 ACK", "stop"}));
}

TEST_F(FastTransfers, DeviceReadTakesTheFastPathWithoutAPurge) {
    openChannel(registerDevice());
    uint8_t data[2] = {};
    uint32_t transferred = UNTOUCHED;
    EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, data, &transferred, 0x13), FT_OK);
    EXPECT_EQ(transferred, 16u);
    EXPECT_EQ(purges(), 0u);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].size(), 2u * 219);
}

TEST_F(FastTransfers, AcknowledgesAreHandedOnRawAndNeverBecomeAStatus) {
    struct Case {
        uint32_t address;
        uint8_t ackBit;
    };
    for (const Case& c : {Case{REGISTER_ADDRESS, 0}, Case{ABSENT_ADDRESS, 1}}) {
        SCOPED_TRACE(c.address);
        openChannel(registerDevice());
        const uint8_t data[] = {1, 2, 3};
        uint8_t acks[4] = {0x55, 0x55, 0x55, 0x55};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_FastWrite(handle, c.address, 3, data, acks, &transferred, 0x13), FT_OK);
        EXPECT_EQ(transferred, 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(acks[k] & 1, c.ackBit) << k;
        EXPECT_EQ(acks[3], 0x55) << "only K bytes are handed on";
        const auto withBuffer = writes();

        // Without a buffer the same stream goes out and the same replies are read.
        openChannel(registerDevice());
        EXPECT_EQ(I2C_FastWrite(handle, c.address, 3, data, nullptr, &transferred, 0x13), FT_OK);
        EXPECT_EQ(writes(), withBuffer);
        EXPECT_EQ(readSizes(), (std::vector<unsigned>{1, 3}));
    }
}

TEST_F(FastTransfers, DeviceWriteToAnAbsentDeviceSucceeds) {
    openChannel(registerDevice());
    const uint8_t data[] = {1, 2, 3};
    uint32_t transferred = UNTOUCHED;
    EXPECT_EQ(I2C_DeviceWrite(handle, ABSENT_ADDRESS, 3, data, &transferred, 0x13), FT_OK);
    EXPECT_EQ(transferred, 3u);
    expectHookSaw(FT_OK);
}

TEST_F(FastTransfers, WithoutAScratchBufferTheAcknowledgesStayQueued) {
    openChannel(registerDevice());
    const uint8_t data[] = {1, 2, 3};
    uint8_t acks[3] = {0x55, 0x55, 0x55};
    uint32_t transferred = UNTOUCHED;
    Infra_FailNthAllocation(2);
    EXPECT_EQ(I2C_FastWrite(handle, REGISTER_ADDRESS, 3, data, acks, &transferred, 0x13), FT_OK);
    Infra_FailNthAllocation(0);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(readSizes(), std::vector<unsigned>{1});
    EXPECT_EQ(acks[0], 0x55);

    uint8_t queued[3] = {0xFF, 0xFF, 0xFF};
    uint32_t got = 0;
    ASSERT_EQ(FT_Channel_Read(PROTOCOL_I2C, handle, 3, queued, &got), FT_OK);
    EXPECT_EQ(got, 3u);
    for (uint8_t ack : queued)
        EXPECT_EQ(ack & 1, 0);
}

// One fault in a fast write of three bytes (options 0x13, with an
// acknowledge buffer) or a fast read of two bytes (options 0x13).
struct FailureCase {
    std::string name;
    std::optional<Fault> fault;
    unsigned failingAllocation;  // 0: none
    FT_STATUS status;
    uint32_t transferred;
    std::vector<unsigned> reads;
    unsigned outFilled;  // leading bytes of the acknowledge buffer or of `data` written
    FT_STATUS hookSaw;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FastFailures : public ChannelTest,
                     public ::testing::WithParamInterface<std::tuple<bool, FailureCase>> {};

TEST_P(FastFailures, FailAsTheirTableSays) {
    const auto& [read, c] = GetParam();
    std::vector<Fault> faults;
    if (c.fault) faults.push_back(*c.fault);
    openChannel(registerDevice(), faults);

    Infra_FailNthAllocation(c.failingAllocation);
    const uint8_t data[] = {0x11, 0x22, 0x33};
    uint8_t out[3] = {0x55, 0x55, 0x55};
    uint32_t transferred = UNTOUCHED;
    const FT_STATUS status =
        read ? I2C_FastRead(handle, REGISTER_ADDRESS, 2, out, nullptr, &transferred, 0x13)
             : I2C_FastWrite(handle, REGISTER_ADDRESS, 3, data, out, &transferred, 0x13);
    Infra_FailNthAllocation(0);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(transferred, c.transferred);
    EXPECT_EQ(readSizes(), c.reads);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i] != 0x55, i < c.outFilled) << "byte " << i;
    }
    expectHookSaw(c.hookSaw);
    EXPECT_EQ(writes().size(), c.failingAllocation == 1 ? 0u : 1u);
}

constexpr uint32_t NONE = UNTOUCHED;

// The write's stream is 230 bytes; 137 of them leave out the stop block. A
// write the driver takes only in part, or answers that come short, are
// FT_IO_ERROR; after a cut write no answer is waited for.
const std::vector<FailureCase> WRITE_FAILURES = {
    {"NoCommandBuffer", {}, 1, FT_INSUFFICIENT_RESOURCES, NONE, {}, 0, FT_OK},
    {"NoScratchBuffer", {}, 2, FT_OK, 3, {1}, 0, FT_OK},
    {"WriteFails", writeFails(1), 0, WRITE_FAILURE, 3, {}, 0, WRITE_FAILURE},
    {"WriteTakesNothing", writeTakes(1, 0), 0, FT_IO_ERROR, 3, {}, 0, FT_IO_ERROR},
    {"WriteTakesPartOfTheStream", writeTakes(1, 137), 0, FT_IO_ERROR, 3, {}, 0, FT_IO_ERROR},
    {"WriteTakesAllButOneByte", writeTakes(1, 229), 0, FT_IO_ERROR, 3, {}, 0, FT_IO_ERROR},
    {"AddressAckReadFails", readFails(1), 0, READ_FAILURE, 3, {1}, 0, READ_FAILURE},
    {"AddressAckNotDelivered", readDelivers(1, 0), 0, FT_IO_ERROR, 3, {1}, 0, FT_IO_ERROR},
    {"DataAckReadFails", readFails(2), 0, READ_FAILURE, 3, {1, 3}, 0, READ_FAILURE},
    // What did come is still handed on.
    {"DataAcksPartlyDelivered", readDelivers(2, 1), 0, FT_IO_ERROR, 3, {1, 3}, 1, FT_IO_ERROR},
};

// The read reports 16 bits as soon as its stream is built, failed or not.
const std::vector<FailureCase> READ_FAILURES = {
    {"NoCommandBuffer", {}, 1, FT_INSUFFICIENT_RESOURCES, NONE, {}, 0, FT_OK},
    {"WriteFails", writeFails(1), 0, WRITE_FAILURE, 16, {}, 0, WRITE_FAILURE},
    {"WriteTakesPartOfTheStream", writeTakes(1, 110), 0, FT_IO_ERROR, 16, {}, 0, FT_IO_ERROR},
    {"AddressAckReadFails", readFails(1), 0, READ_FAILURE, 16, {1}, 0, READ_FAILURE},
    {"AddressAckNotDelivered", readDelivers(1, 0), 0, FT_IO_ERROR, 16, {1}, 0, FT_IO_ERROR},
    {"DataReadFails", readFails(2), 0, READ_FAILURE, 16, {1, 2}, 0, READ_FAILURE},
    {"DataNotDelivered", readDelivers(2, 0), 0, FT_IO_ERROR, 16, {1, 2}, 0, FT_IO_ERROR},
    {"DataHalfDelivered", readDelivers(2, 1), 0, FT_IO_ERROR, 16, {1, 2}, 1, FT_IO_ERROR},
};

std::string failureName(const testing::TestParamInfo<std::tuple<bool, FailureCase>>& p) {
    return std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(Write, FastFailures,
                         ::testing::Combine(::testing::Values(false),
                                            ::testing::ValuesIn(WRITE_FAILURES)),
                         failureName);
INSTANTIATE_TEST_SUITE_P(Read, FastFailures,
                         ::testing::Combine(::testing::Values(true),
                                            ::testing::ValuesIn(READ_FAILURES)),
                         failureName);

// A cut write leaves the engine inside a command and the bus inside a
// transaction; a new initialisation brings both back, and the next
// transaction reaches the device whole and ends with its stop.
TEST_F(FastTransfers, AfterACutWriteANewInitialisationRecovers) {
    // 115 bytes reach through the first data byte; 229 leave out the last.
    for (unsigned taken : {0u, 115u, 229u}) {
        SCOPED_TRACE(taken);
        openChannel(registerDevice(), {writeTakes(1, taken)});
        const uint8_t first[] = {0x10, 0xAA, 0xBB};
        uint32_t transferred = UNTOUCHED;
        ASSERT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 3, first, &transferred, 0x13),
                  FT_IO_ERROR);
        EXPECT_EQ(transferred, 3u);

        ChannelConf conf{100000, 2, 0};
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
        adapter::clearLogs();
        const uint8_t second[] = {0x20, 0x5A, 0xA5};
        ASSERT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 3, second, &transferred, 0x13), FT_OK);
        uint8_t back[2] = {};
        ASSERT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 1, second, &transferred, 0x11), FT_OK);
        ASSERT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, back, &transferred, 0x13), FT_OK);
        EXPECT_EQ(back[0], 0x5A);
        EXPECT_EQ(back[1], 0xA5);

        // After a cut inside the transaction the bus never saw its stop, so the
        // next start is a repeated one to the device; from there on the bus
        // carries exactly the transactions asked for.
        std::vector<std::string> events = adapter::busEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), taken == 115 ? "restart" : "start");
        events.erase(events.begin());
        EXPECT_EQ(events,
                  (std::vector<std::string>{"addr 0x50 W ACK", "write 0x20 ACK", "write 0x5A ACK",
                                            "write 0xA5 ACK", "stop", "start", "addr 0x50 W ACK",
                                            "write 0x20 ACK", "restart", "addr 0x50 R ACK",
                                            "read 0x5A ACK", "read 0xA5 NACK", "stop"}));
        // The one warning the prescribed streams cause on purpose: the chip
        // still drives a final 1 while the device acknowledges.
        for (const auto& warning : adapter::warnings()) {
            EXPECT_EQ(warning,
                      "warning contention on SDA: the chip drives it high while a device pulls it "
                      "low");
        }
    }
}

// Lengths at the edge of what 32-bit sizes describe. An accepted length gets
// as far as the command buffer (made to fail here, so nothing that large is
// taken); a refused one is turned away before anything is allocated or sent.
struct SizeCase {
    std::string name;
    bool read;
    uint32_t length;
    uint32_t options;
    bool accepted;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class FastSizes : public ChannelTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FastSizes, LengthsBeyondThirtyTwoBitSizesAreRefused) {
    const SizeCase& c = GetParam();
    openChannel(registerDevice());
    uint8_t data[16] = {};
    uint32_t transferred = UNTOUCHED;
    const unsigned allocations = Infra_AllocationCount();
    Infra_FailNthAllocation(1);
    const FT_STATUS status =
        c.read ? I2C_DeviceRead(handle, REGISTER_ADDRESS, c.length, data, &transferred, c.options)
               : I2C_DeviceWrite(handle, REGISTER_ADDRESS, c.length, data, &transferred, c.options);
    Infra_FailNthAllocation(0);

    EXPECT_EQ(status, c.accepted ? FT_INSUFFICIENT_RESOURCES : FT_INVALID_PARAMETER);
    EXPECT_EQ(Infra_AllocationCount() - allocations, c.accepted ? 1u : 0u);
    EXPECT_EQ(transferred, UNTOUCHED);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(readSizes().empty());
    expectHookSaw(FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, FastSizes,
                         ::testing::Values(
                             // 11 bytes per byte plus 197: the stream length is the limit.
                             SizeCase{"BytesLongestStream", false, 390451554, 0x13, true},
                             SizeCase{"BytesStreamTooLong", false, 390451555, 0x13, false},
                             SizeCase{"BytesStreamTooLongRead", true, 390451555, 0x13, false},
                             // 8 x length wraps to 8 in 32 bits: one chunk, were it not refused.
                             SizeCase{"BitCountWrapsToEight", true, 0x20000001, 0x10, false},
                             // Bits mode: one chunk per 8 bits.
                             SizeCase{"AllBitsPlain", false, 0xFFFFFFFF, 0x23, true},
                             SizeCase{"AllBitsPlainRead", true, 0xFFFFFFFF, 0x23, true},
                             SizeCase{"BitsLongestStreamWithAcks", true, 3123612432, 0x33, true},
                             SizeCase{"BitsStreamTooLongWithAcks", false, 3123612433, 0x33, false}),
                         [](const auto& p) { return p.param.name; });

// Plain chunks in bytes mode are reached only by calling the fast transfers
// directly; there the bit count, not the stream, runs out first.
TEST_F(FastTransfers, BitCountBeyondThirtyTwoBitsIsRefused) {
    struct Case {
        bool read;
        uint32_t length;
        bool accepted;
    };
    for (const Case& c : {Case{true, 0x1FFFFFFF, true}, Case{true, 0x20000000, false},
                          Case{false, 0x1FFFFFFF, true}, Case{false, 0x20000000, false},
                          Case{false, 0xFFFFFFFF, false}}) {
        SCOPED_TRACE(testing::Message() << (c.read ? "read " : "write ") << c.length);
        openChannel(registerDevice());
        uint8_t data[16] = {};
        uint32_t transferred = UNTOUCHED;
        Infra_FailNthAllocation(1);
        const FT_STATUS status = c.read ? I2C_FastRead(handle, REGISTER_ADDRESS, c.length, data,
                                                       nullptr, &transferred, 0x03)
                                        : I2C_FastWrite(handle, REGISTER_ADDRESS, c.length, data,
                                                        nullptr, &transferred, 0x03);
        Infra_FailNthAllocation(0);
        EXPECT_EQ(status, c.accepted ? FT_INSUFFICIENT_RESOURCES : FT_INVALID_PARAMETER);
        EXPECT_EQ(transferred, UNTOUCHED);
        EXPECT_TRUE(writes().empty());
    }
}

}  // namespace
}  // namespace i2c_test
