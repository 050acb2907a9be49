// Device write and read on the byte-by-byte path: argument checks, the
// streams of each transaction, acknowledge handling and the option bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c.h"
#include "i2c_fixture.h"
#include "infra.h"

namespace i2c_test {
namespace {

using DeviceTransfers = ChannelTest;

// Calls the device write or read with the same arguments.
FT_STATUS transfer(bool read, FT_HANDLE handle, uint32_t address, uint32_t length, uint8_t* data,
                   uint32_t* transferred, uint32_t options) {
    return read ? I2C_DeviceRead(handle, address, length, data, transferred, options)
                : I2C_DeviceWrite(handle, address, length, data, transferred, options);
}

// The printed text is part of the expected behaviour, so it is compared whole, number included.
// The numbers rise in the order handle, data, transferred: 428 to 430 for the write, 325 to 327
// for the read.
TEST_F(DeviceTransfers, NullArgumentsAreNamedWithTheLineOfTheirCheck) {
    struct Case {
        bool read;
        int nullArgument;  // 0 handle, 1 data, 2 transferred
        std::string message;
    };
    const std::string path = "../../TopLayer/I2C/src/ftdi_i2c:";
    const std::vector<Case> cases = {
        {false, 0, path + "428:I2C_DeviceWrite(): NULL expression encountered\n"},
        {false, 1, path + "429:I2C_DeviceWrite(): NULL expression encountered\n"},
        {false, 2, path + "430:I2C_DeviceWrite(): NULL expression encountered\n"},
        {true, 0, path + "325:I2C_DeviceRead(): NULL expression encountered\n"},
        {true, 1, path + "326:I2C_DeviceRead(): NULL expression encountered\n"},
        {true, 2, path + "327:I2C_DeviceRead(): NULL expression encountered\n"},
    };
    // One channel serves all six calls, and its log is not cleared between them, so the empty call
    // log checked after the loop covers the six together.
    openChannel(registerDevice());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        uint8_t data[1] = {};
        // Every argument after the null one is null too: the first check wins.
        FT_HANDLE h = c.nullArgument == 0 ? nullptr : handle;
        // `transferred` is passed as null in all the cases. With nullArgument 1 the handle is
        // valid while data and transferred are null, and the message must name the data check.
        uint8_t* d = c.nullArgument <= 1 ? nullptr : data;
        // Google Test allows one stdout capture at a time, so each case must collect its text
        // before the next one starts capturing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(transfer(c.read, h, REGISTER_ADDRESS, 1, d, nullptr, 0x03), FT_INVALID_PARAMETER);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    EXPECT_TRUE(adapter::calls().empty()) << "nothing reaches the driver";
    expectHookSaw(FT_OK);
}

// The options 0x13 select the fast path, where the fast transfer itself would shift the address
// and cut it to 8 bits: 128 would go out as 0x00 and 0xFFFFFFFF as 0xFE. The range check therefore
// has to come before the path is chosen.
TEST_F(DeviceTransfers, AddressAbove127IsRefusedSilentlyAndSendsNothing) {
    for (bool read : {false, true}) {
        for (uint32_t address : {128u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << (read ? "read " : "write ") << address);
            openChannel(registerDevice());
            uint8_t data[1] = {};
            // UNTOUCHED marks a count that the call did not write, which a reported 0 could not be
            // told from if the variable started at 0.
            uint32_t transferred = UNTOUCHED;
            testing::internal::CaptureStdout();
            EXPECT_EQ(transfer(read, handle, address, 1, data, &transferred, 0x13),
                      FT_INVALID_PARAMETER);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(transferred, UNTOUCHED);
            // A device write purges the channel before it sends, so an empty call log places the
            // refusal ahead of the purge as well.
            EXPECT_TRUE(adapter::calls().empty()) << "no purge, no write";
        }
    }
}

TEST_F(DeviceTransfers, Address127IsTheLastOneAccepted) {
    for (bool read : {false, true}) {
        openChannel(registerDevice(127));
        uint8_t data[1] = {0};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(transfer(read, handle, 127, 1, data, &transferred, 0x03), FT_OK);
        ASSERT_GE(writes().size(), 2u);
        // Entry 0 is the start condition and entry 1 the address byte: 127 x 2 is 0xFE, and the
        // read bit makes it 0xFF.
        EXPECT_EQ(writes()[1], writeByte(read ? 0xFF : 0xFE));
        EXPECT_EQ(adapter::busEvents().at(1), read ? "addr 0x7F R ACK" : "addr 0x7F W ACK");
    }
}

TEST_F(DeviceTransfers, ToolsReadIsStartAddressAndOneAcknowledgedByteWithoutStop) {
    // The tool's response read from its sensor at 0x28, here a device whose
    // first register holds the sensor's success answer.
    openChannel(registerDevice(0x28, "81"));
    // The old content differs from the device's answer 0x81, so the later comparison proves that
    // the byte was stored.
    uint8_t data[1] = {0x55};
    uint32_t transferred = UNTOUCHED;
    EXPECT_EQ(I2C_DeviceRead(handle, 0x28, 1, data, &transferred, 0x01), FT_OK);
    EXPECT_EQ(transferred, 1u);
    EXPECT_EQ(data[0], 0x81);
    // The option 0x01 asks for a start and nothing else: no stop follows, and without the
    // last-byte refusal the single byte is acknowledged. The address byte is 0x28 x 2 + 1 = 0x51.
    EXPECT_EQ(writes(), (std::vector<std::string>{START, writeByte(0x51), readByte(true)}));
    // The first one-byte read fetches the device's address acknowledge, the second the data byte.
    EXPECT_EQ(readSizes(), (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(purges(), 0u);
    EXPECT_EQ(adapter::busEvents(),
              (std::vector<std::string>{"start", "addr 0x28 R ACK", "read 0x81 ACK"}));
}

// A length of zero still addresses the device, and `transferred` is set to 0 rather than left
// alone. The purge tells the directions apart: a write purges once even with nothing to send, a
// read does not.
TEST_F(DeviceTransfers, EmptyTransferIsStartAddressAndStop) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "write");
        openChannel(registerDevice());
        uint8_t data[1] = {};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(transfer(read, handle, REGISTER_ADDRESS, 0, data, &transferred, 0x03), FT_OK);
        EXPECT_EQ(transferred, 0u);
        EXPECT_EQ(writes(), (std::vector<std::string>{START, writeByte(read ? 0xA1 : 0xA0), STOP}));
        EXPECT_EQ(purges(), read ? 0u : 1u);
    }
}

// A refused address ends the call at once: although 0x03 asks for a stop, neither data nor a stop
// is written, and the count stays as it was. The hook sees nothing, because the driver calls
// themselves succeeded.
TEST_F(DeviceTransfers, AbsentDeviceGivesNotFoundAfterOneAddressStream) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "write");
        openChannel(registerDevice());
        uint8_t data[3] = {1, 2, 3};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(transfer(read, handle, ABSENT_ADDRESS, 3, data, &transferred, 0x03),
                  FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(transferred, UNTOUCHED);
        EXPECT_EQ(writes(),
                  (std::vector<std::string>{
                      START, writeByte(static_cast<uint8_t>(ABSENT_ADDRESS * 2 + read))}));
        expectHookSaw(FT_OK);
    }
}

TEST_F(DeviceTransfers, DataBytesNotAcknowledgedAreIgnoredUnlessBreakOnNackIsSet) {
    // The device's answers to the three data bytes are replaced by
    // not-acknowledge: three answers go in front of the first one.
    struct Case {
        uint32_t options;
        FT_STATUS status;
        uint32_t transferred;
        unsigned dataBytesSent;
    };
    for (const Case& c :
         {Case{0x03, FT_OK, 3, 3}, Case{0x07, FT_FAILED_TO_WRITE_DEVICE, UNTOUCHED, 1}}) {
        SCOPED_TRACE(c.options);
        openChannel(registerDevice(), {}, {{3, "010101"}});
        const uint8_t data[3] = {1, 2, 3};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 3, data, &transferred, c.options),
                  c.status);
        // Breaking on a refused byte leaves the count unwritten. That differs from a driver
        // failure at the first of several bytes, which reports 1.
        EXPECT_EQ(transferred, c.transferred);
        const auto sent = writes();
        // Start and address make two writes. With 0x03 three data bytes and the stop follow, six
        // in all; with 0x07 the first refused byte is the last write, three in all.
        ASSERT_EQ(sent.size(), 2 + c.dataBytesSent + (c.status == FT_OK ? 1 : 0));
        for (unsigned i = 0; i < c.dataBytesSent; ++i)
            EXPECT_EQ(sent[2 + i], writeByte(data[i]));
        EXPECT_EQ(stopSent(), c.status == FT_OK);
        expectHookSaw(FT_OK);
    }
}

// Length 1 is the edge case, where the first byte is also the last and must be refused; with
// length 3 the answers are acknowledge, acknowledge, refuse.
TEST_F(DeviceTransfers, NackLastByteRefusesOnlyTheLastByteRead) {
    const uint8_t memory[3] = {0xA1, 0xB2, 0xC3};
    for (uint32_t length : {1u, 3u}) {
        SCOPED_TRACE(length);
        openChannel(registerDevice(REGISTER_ADDRESS, "a1b2c3"));
        uint8_t data[3] = {};
        uint32_t transferred = UNTOUCHED;
        EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, length, data, &transferred, 0x0B),
                  FT_OK);
        EXPECT_EQ(transferred, length);
        const auto sent = writes();
        // Start, address and stop surround one stream per byte, hence 3 + length; the bus shows
        // the same number of events.
        ASSERT_EQ(sent.size(), 3 + length);
        const auto events = adapter::busEvents();
        ASSERT_EQ(events.size(), 3 + length);
        for (uint32_t i = 0; i < length; ++i) {
            const bool last = i + 1 == length;
            EXPECT_EQ(sent[2 + i], readByte(!last)) << i;
            EXPECT_EQ(events[2 + i], "read " + eventByte(memory[i]) + (last ? " NACK" : " ACK"));
            EXPECT_EQ(data[i], memory[i]);
        }
        EXPECT_EQ(events.back(), "stop");
    }
}

// The write sends 0x01 as the register pointer and, with options 0x01, leaves the transaction
// open. The read's start then appears as a restart, and its data begin at the second register,
// 0xB2.
TEST_F(DeviceTransfers, WriteWithoutStopThenReadWithStartMakesARepeatedStart) {
    openChannel(registerDevice(REGISTER_ADDRESS, "a1b2c3"));
    const uint8_t pointer[1] = {0x01};
    uint8_t data[2] = {};
    uint32_t transferred = UNTOUCHED;
    EXPECT_EQ(I2C_DeviceWrite(handle, REGISTER_ADDRESS, 1, pointer, &transferred, 0x01), FT_OK);
    // This has to be asked before the read, which sends a stop of its own into the same log.
    EXPECT_FALSE(stopSent());
    EXPECT_EQ(I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, data, &transferred, 0x0B), FT_OK);
    EXPECT_EQ(
        adapter::busEvents(),
        (std::vector<std::string>{"start", "addr 0x50 W ACK", "write 0x01 ACK", "restart",
                                  "addr 0x50 R ACK", "read 0xB2 ACK", "read 0xC3 NACK", "stop"}));
    EXPECT_EQ(data[0], 0xB2);
    EXPECT_EQ(data[1], 0xC3);
}

// What one transfer did: everything a test can see of it.
struct Outcome {
    FT_STATUS status;
    uint32_t transferred;
    std::vector<std::string> writes;
    std::vector<std::string> events;
    adapter::Bytes data;
    // The defaulted comparison takes in all members, so a field added to Outcome joins the checks
    // without further work.
    bool operator==(const Outcome&) const = default;
};

class OptionBits : public ChannelTest {
  protected:
    // Without a start bit the transfer continues a transaction that an
    // earlier start condition opened.
    Outcome run(bool read, uint32_t options) {
        // Opening the channel anew gives both runs of a comparison the same starting point, so a
        // difference between outcomes comes from the options.
        openChannel(registerDevice());
        if ((options & XFER_START_BIT) == 0) {
            EXPECT_EQ(I2C_Start(handle), FT_OK);
            // The helper start is dropped from the logs, so the outcome holds what the transfer
            // itself sent.
            adapter::clearLogs();
        }
        adapter::Bytes data = {0x10, 0x20, 0x30};
        Outcome out{};
        out.transferred = UNTOUCHED;
        out.status =
            transfer(read, handle, REGISTER_ADDRESS, 3, data.data(), &out.transferred, options);
        out.writes = writes();
        out.events = adapter::busEvents();
        out.data = data;
        return out;
    }
};

// A bit on a path that does not look at it, or a bit with no meaning, changes
// nothing: the transfer is the same as without it, byte for byte.
TEST_F(OptionBits, BitsAreIgnoredWhereNothingLooksAtThem) {
    struct Case {
        bool read;
        uint32_t options;
        uint32_t sameAs;
    };
    // XFER_NO_ADDRESS is paired here with byte-by-byte options alone, since on the fast path it
    // does take effect and leaves out the address block.
    const std::vector<Case> cases = {
        {false, 0x03 | XFER_NACK_LAST_BYTE, 0x03},  // a read's bit in a write
        {false, 0x03 | XFER_NO_ADDRESS, 0x03},      // the address byte still goes out
        {false, XFER_NO_ADDRESS, 0x00},             // 0x40 alone is not the fast path
        {false, 0x13 | XFER_BREAK_ON_NACK, 0x13},   // the fast path never breaks
        {false, 0x13 | XFER_NACK_LAST_BYTE, 0x13},
        {false, 0x03 | 0xFFFFFF80, 0x03},         // bits without a meaning
        {true, 0x03 | XFER_BREAK_ON_NACK, 0x03},  // a write's bit in a read
        {true, 0x03 | XFER_NO_ADDRESS, 0x03},
        {true, 0x13 | XFER_NACK_LAST_BYTE, 0x13},  // the fast read refuses its last byte anyway
        {true, 0x13 | XFER_BREAK_ON_NACK, 0x13},
        {true, 0x0B | 0xFFFFFF80, 0x0B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.read ? "read 0x" : "write 0x") << std::hex << c.options);
        const Outcome expected = run(c.read, c.sameAs);
        EXPECT_EQ(run(c.read, c.options), expected);
    }
}

TEST_F(OptionBits, EitherFastBitTakesTheFastPath) {
    for (bool read : {false, true}) {
        for (uint32_t options : {0x10u, 0x20u, 0x30u, 0x13u}) {
            SCOPED_TRACE(testing::Message() << read << " 0x" << std::hex << options);
            // Byte by byte, three data bytes would take at least four writes, the address and one
            // per byte, so a single write identifies the fast path. With 0x20 the length 3 counts
            // bits, which does not alter the number of writes.
            EXPECT_EQ(run(read, options).writes.size(), 1u);
        }
    }
}

TEST_F(OptionBits, StartAndStopBitsFrameTheByteByByteTransfer) {
    struct Case {
        uint32_t options;
        bool start;
        bool stop;
    };
    for (bool read : {false, true}) {
        for (const Case& c : {Case{0x00, false, false}, Case{0x01, true, false},
                              Case{0x02, false, true}, Case{0x03, true, true}}) {
            SCOPED_TRACE(testing::Message() << read << " " << c.options);
            const Outcome out = run(read, c.options);
            ASSERT_FALSE(out.writes.empty());
            EXPECT_EQ(out.writes.front() == START, c.start);
            EXPECT_EQ(out.writes.back() == STOP, c.stop);
            // The address and three data bytes give four writes, and each bool adds 0 or 1: 4, 5,
            // 5 and 6 for the options 0x00 to 0x03.
            EXPECT_EQ(out.writes.size(), 4u + c.start + c.stop);
        }
    }
}

}  // namespace
}  // namespace i2c_test
