// Bus conditions and byte primitives: their fixed streams, what they report,
// and every way their channel write or read can fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "i2c.h"
#include "i2c_fixture.h"

namespace i2c_test {
namespace {

using Primitives = ChannelTest;

TEST_F(Primitives, StartAndStopAreFixedStreamsThatFrameATransaction) {
    // The logs are cleared when the channel opens, so the start below is write 0 and the stop
    // write 1.
    openChannel(registerDevice());
    EXPECT_EQ(I2C_Start(handle), FT_OK);
    EXPECT_EQ(I2C_Stop(handle), FT_OK);

    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(writes()[0], START);
    // The log writes two hex characters per byte, so 93 bytes make 186 characters.
    EXPECT_EQ(writes()[0].size(), 2u * 93);
    EXPECT_EQ(writes()[1], STOP);
    EXPECT_TRUE(readSizes().empty());
    EXPECT_EQ(adapter::busEvents(), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(Primitives, WriteByteSendsItsStreamAndReportsTheAcknowledge) {
    struct Case {
        uint32_t address;
        uint8_t nack;
        std::string event;
    };
    // 0x50 shifted left is 0xA0, which the register device answers. 0x33 gives 0x66, an address
    // where nothing sits, so the line stays high and the flag reads 1. The call itself succeeds
    // both times: a missing acknowledge is a result here, not an error.
    for (const Case& c : {Case{REGISTER_ADDRESS, 0, "addr 0x50 W ACK"},
                          Case{ABSENT_ADDRESS, 1, "addr 0x33 W NACK"}}) {
        SCOPED_TRACE(c.event);
        openChannel(registerDevice());
        ASSERT_EQ(I2C_Start(handle), FT_OK);
        // Neither 0 nor 1, so a call that never stores the flag fails the comparison below.
        uint8_t nack = 0x55;
        EXPECT_EQ(I2C_Write8bitsAndGetAck(handle, static_cast<uint8_t>(c.address << 1), &nack),
                  FT_OK);
        EXPECT_EQ(nack, c.nack);
        ASSERT_EQ(writes().size(), 2u);
        EXPECT_EQ(writes()[1], writeByte(static_cast<uint8_t>(c.address << 1)));
        EXPECT_EQ(readSizes(), std::vector<unsigned>{1});
        EXPECT_EQ(adapter::busEvents(), (std::vector<std::string>{"start", c.event}));
    }
}

TEST_F(Primitives, OnlyBitZeroOfTheAnswerIsTheAcknowledge) {
    // The answer byte is put in front of the engine's own, so the primitive
    // reads it instead of what the bus said (the opposite in every case).
    struct Case {
        std::string answer;
        uint8_t value;
        uint8_t nack;
    };
    // The start is write 1 and the byte write 2, so the injected answer is queued just before the
    // byte goes out and is read first. With "fe" bit 0 is clear, so the flag must be 0 although
    // 0x33 is absent. With "01" and "ff" it is set, so the flag must be 1 although 0x50
    // acknowledged.
    for (const Case& c : {Case{"fe", ABSENT_ADDRESS << 1, 0}, Case{"01", REGISTER_ADDRESS << 1, 1},
                          Case{"ff", REGISTER_ADDRESS << 1, 1}}) {
        SCOPED_TRACE(c.answer);
        openChannel(registerDevice(), {}, {{2, c.answer}});
        ASSERT_EQ(I2C_Start(handle), FT_OK);
        uint8_t nack = 0x55;
        EXPECT_EQ(I2C_Write8bitsAndGetAck(handle, c.value, &nack), FT_OK);
        EXPECT_EQ(nack, c.nack);
    }
}

TEST_F(Primitives, ReadByteSendsItsStreamAndStoresTheByte) {
    struct Case {
        uint8_t giveAck;
        bool ack;
    };
    // The value 2 shows that any non-zero giveAck acknowledges, not just 1.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{0, false}}) {
        SCOPED_TRACE(c.giveAck);
        openChannel(registerDevice(REGISTER_ADDRESS, "a5"));
        // Starts as a refusal, so the check for 0 below proves that the device answered its
        // address.
        uint8_t nack = 1;
        ASSERT_EQ(I2C_Start(handle), FT_OK);
        ASSERT_EQ(I2C_Write8bitsAndGetAck(handle, REGISTER_ADDRESS << 1 | 1, &nack), FT_OK);
        ASSERT_EQ(nack, 0);
        // Drops the start and the address byte, which leaves only the read's own traffic to
        // compare.
        adapter::clearLogs();

        uint8_t received = 0;
        EXPECT_EQ(I2C_Read8bitsAndGiveAck(handle, &received, c.giveAck), FT_OK);
        EXPECT_EQ(received, 0xA5);
        EXPECT_EQ(writes(), std::vector<std::string>{readByte(c.ack)});
        EXPECT_EQ(readSizes(), std::vector<unsigned>{1});
        EXPECT_EQ(adapter::busEvents(),
                  std::vector<std::string>{std::string("read 0xA5 ") + (c.ack ? "ACK" : "NACK")});
    }
}

TEST_F(Primitives, AddressByteIsTheAddressShiftedWithTheDirectionBit) {
    struct Case {
        uint32_t address;
        uint8_t isRead;
        uint8_t byte;
        uint8_t nack;  // the device sits at 0x28
    };
    // The address is shifted and cut to eight bits: 0xA8 becomes 0x150, then 0x50, and with the
    // read bit 0x51, the same byte as for 0x28. An isRead of 7 still sets bit 0 alone. Address 127
    // gives 0xFE, which no device answers, so its flag is 1.
    for (const Case& c : {Case{0x28, 0, 0x50, 0}, Case{0x28, 1, 0x51, 0}, Case{0xA8, 1, 0x51, 0},
                          Case{0x28, 7, 0x51, 0}, Case{127, 0, 0xFE, 1}}) {
        SCOPED_TRACE(testing::Message() << c.address << " read " << int{c.isRead});
        openChannel(registerDevice(0x28));
        ASSERT_EQ(I2C_Start(handle), FT_OK);
        uint8_t nack = 0x55;
        EXPECT_EQ(I2C_WriteDeviceAddress(handle, c.address, c.isRead, 0, &nack), FT_OK);
        EXPECT_EQ(writes(), (std::vector<std::string>{START, writeByte(c.byte)}));
        EXPECT_EQ(nack, c.nack);
    }
}

TEST_F(Primitives, TenBitAddressingIsRefusedWithoutSendingAnything) {
    openChannel(registerDevice());
    uint8_t nack = 0x55;
    EXPECT_EQ(I2C_WriteDeviceAddress(handle, REGISTER_ADDRESS, 0, 1, &nack), FT_NOT_SUPPORTED);
    // Any non-zero ten-bit flag is refused, whatever the address and direction.
    EXPECT_EQ(I2C_WriteDeviceAddress(handle, 0x3FF, 1, 0xFF, &nack), FT_NOT_SUPPORTED);
    // One check serves both calls, since neither may store a flag.
    EXPECT_EQ(nack, 0x55);
    EXPECT_TRUE(writes().empty());
    expectHookSaw(FT_OK);
}

// A primitive run against one injected fault: its status, whether it read at
// all, whether its out-parameter stayed as it was, and what the hook saw.
struct FailureCase {
    std::string name;
    // Takes the handle and the address of the one-byte out-parameter, which is the flag or the
    // received byte depending on the primitive.
    std::function<FT_STATUS(FT_HANDLE, uint8_t*)> call;
    Fault fault;
    FT_STATUS status;
    // How many FT_Read calls are expected: 0 when the write already failed, 1 when the read was
    // tried.
    unsigned reads;
    FT_STATUS hookSaw;
};

// GoogleTest finds this overload through the argument's namespace and shows the case by name when
// it fails.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PrimitiveFailures : public ChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrimitiveFailures, FailAsTheirTableSays) {
    const FailureCase& c = GetParam();
    // Faults count from the first call after initialisation, so fault number 1 hits the
    // primitive's own write or read.
    openChannel(registerDevice(), {c.fault});
    uint8_t out = 0x55;
    EXPECT_EQ(c.call(handle, &out), c.status);
    EXPECT_EQ(out, 0x55) << "out-parameter touched";
    EXPECT_EQ(readSizes().size(), c.reads);
    expectHookSaw(c.hookSaw);
}

// These wrappers bring the primitives to one signature, so that a single test body can run them
// all. The two bus conditions have no out-parameter and ignore theirs.
FT_STATUS start(FT_HANDLE h, uint8_t*) {
    return I2C_Start(h);
}
FT_STATUS stop(FT_HANDLE h, uint8_t*) {
    return I2C_Stop(h);
}
FT_STATUS writeByteOf(FT_HANDLE h, uint8_t* nack) {
    // 0xA0 addresses the device that is present, so only the injected fault can make the call
    // fail.
    return I2C_Write8bitsAndGetAck(h, 0xA0, nack);
}
FT_STATUS readByteOf(FT_HANDLE h, uint8_t* received) {
    return I2C_Read8bitsAndGiveAck(h, received, 1);
}
FT_STATUS address(FT_HANDLE h, uint8_t* nack) {
    return I2C_WriteDeviceAddress(h, REGISTER_ADDRESS, 0, 0, nack);
}

// A byte's stream is 12 bytes long, so taking 11 is a write that succeeds but falls one byte
// short. The byte primitives turn that into FT_IO_ERROR themselves and skip the hook, while a
// status from the driver goes through it. The start does not compare the count, so its short write
// still returns FT_OK.
INSTANTIATE_TEST_SUITE_P(
    Table, PrimitiveFailures,
    ::testing::Values(
        // Conditions hand the driver's status back as it came, without the hook.
        FailureCase{"StartWriteFails", start, writeFails(1), WRITE_FAILURE, 0, FT_OK},
        FailureCase{"StopWriteFails", stop, writeFails(1), WRITE_FAILURE, 0, FT_OK},
        FailureCase{"StartShortWriteIsNotLookedAt", start, writeTakes(1, 11), FT_OK, 0, FT_OK},
        FailureCase{"WriteByteWriteFails", writeByteOf, writeFails(1), WRITE_FAILURE, 0,
                    WRITE_FAILURE},
        FailureCase{"WriteByteTakes11Of12", writeByteOf, writeTakes(1, 11), FT_IO_ERROR, 0, FT_OK},
        FailureCase{"WriteByteReadFails", writeByteOf, readFails(1), READ_FAILURE, 1, READ_FAILURE},
        FailureCase{"WriteByteReadDeliversNothing", writeByteOf, readDelivers(1, 0), FT_IO_ERROR, 1,
                    FT_OK},
        FailureCase{"ReadByteWriteFails", readByteOf, writeFails(1), WRITE_FAILURE, 0,
                    WRITE_FAILURE},
        FailureCase{"ReadByteTakes11Of12", readByteOf, writeTakes(1, 11), FT_IO_ERROR, 0, FT_OK},
        FailureCase{"ReadByteReadFails", readByteOf, readFails(1), READ_FAILURE, 1, READ_FAILURE},
        FailureCase{"ReadByteReadDeliversNothing", readByteOf, readDelivers(1, 0), FT_IO_ERROR, 1,
                    FT_OK},
        // The address byte passes every failure of its write primitive to the hook.
        FailureCase{"AddressWriteFails", address, writeFails(1), WRITE_FAILURE, 0, WRITE_FAILURE},
        FailureCase{"AddressTakes11Of12", address, writeTakes(1, 11), FT_IO_ERROR, 0, FT_IO_ERROR},
        FailureCase{"AddressReadDeliversNothing", address, readDelivers(1, 0), FT_IO_ERROR, 1,
                    FT_IO_ERROR}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace i2c_test
