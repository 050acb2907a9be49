// SMBus transactions and probing over the checked transactions: what each
// protocol puts on the bus and hands back, the checks before anything is
// sent, and a scan as one batch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

// Runs SMBus transfers, batches, probes and scans against register and EEPROM devices described to
// the adapter in JSON. Each test first opens a channel on such a bus, then makes its calls through
// the channel's handle and compares the returned statuses and data with what the devices hold. The
// adapter's logs supply the other half of the evidence: bus events show the exact exchange, while
// the counts of writes, reads and purges show how it was packed. Those logs accumulate, so they
// are cleared before a call whose own traffic is to be checked.
constexpr Chip FAST = {8, 0, 400000, true};
constexpr uint32_t DEVICE = 0x50;

// The step of 3 is odd, so the 256 values modulo 256 are all different and a read from the wrong
// register cannot pass by chance. Register 0x30, for example, holds 48 * 3 + 7 = 151, or 0x97.
adapter::Bytes memoryPattern() {
    adapter::Bytes memory(256);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 3 + 7);
    return memory;
}

// JSON has no hexadecimal numbers, so the address is written as 80, which is DEVICE (0x50); the
// two must change together.
std::string registerBus(const adapter::Bytes& memory) {
    return R"([{"kind": "register", "address": 80, "data": ")" + adapter::hex(memory) + R"("}])";
}

class SMBus : public ChannelTest {
  protected:
    // The address is fixed to DEVICE, and flags come last here so that they can default to 0,
    // although the library takes them before the direction. Tests that need another address call
    // I2C_SMBusTransfer directly.
    FT_STATUS smbus(uint8_t readWrite, uint8_t command, uint32_t protocol, I2C_SMBusData* data,
                    uint32_t flags = 0) {
        return I2C_SMBusTransfer(handle, DEVICE, flags, readWrite, command, protocol, data);
    }
    std::vector<std::string> busEvents() const { return adapter::busEvents(); }
};

// Each protocol's bytes on the bus, against a register device.
TEST_F(SMBus, EachProtocolIsItsMessages) {
    const adapter::Bytes memory = memoryPattern();
    openChannelOn(FAST, registerBus(memory));
    I2C_SMBusData data{};

    data.byte = 0x9C;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, &data), FT_OK);
    // Cleared so that the 0x9C checked below must come from the read and not be left over from the
    // write.
    data.byte = 0;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, &data), FT_OK);
    EXPECT_EQ(data.byte, 0x9C);

    data.word = 0xBEEF;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x20, I2C_SMBUS_WORD_DATA, &data), FT_OK);
    data.word = 0;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x20, I2C_SMBUS_WORD_DATA, &data), FT_OK);
    EXPECT_EQ(data.word, 0xBEEF);

    // Send byte sets the pointer, receive byte reads from it.
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x30, I2C_SMBUS_BYTE, nullptr), FT_OK);
    // The command of 0 does not select a register here: the expected value is register 0x30's
    // 0x97, not register 0's 0x07.
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data), FT_OK);
    EXPECT_EQ(data.byte, memory[0x30]);

    // Element 0 of a block is its byte count and the payload starts at element 1.
    data.block[0] = 3;
    data.block[1] = 1, data.block[2] = 2, data.block[3] = 3;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x40, I2C_SMBUS_I2C_BLOCK_DATA, &data), FT_OK);
    I2C_SMBusData back{};
    // Asks for one byte more than was written. The fourth must still be the pattern's value at
    // 0x43, 67 * 3 + 7 = 208 or 0xD0, which shows that the write stored three bytes and no count.
    back.block[0] = 4;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x40, I2C_SMBUS_I2C_BLOCK_DATA, &back), FT_OK);
    EXPECT_EQ(adapter::hex(adapter::Bytes(back.block + 1, back.block + 5)),
              "010203" + adapter::hex({memory[0x43]}));

    // A block write puts the count on the bus, and a block read takes it back.
    data.block[0] = 2, data.block[1] = 0xAA, data.block[2] = 0xBB;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x60, I2C_SMBUS_BLOCK_DATA, &data), FT_OK);
    adapter::clearLogs();
    // The count goes in as 0, so the length of 2 found afterwards has to come from the device's
    // first byte.
    back = {};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x60, I2C_SMBUS_BLOCK_DATA, &back), FT_OK);
    EXPECT_EQ(adapter::hex(adapter::Bytes(back.block, back.block + 3)), "02aabb");
    EXPECT_EQ(busEvents(), (std::vector<std::string>{"start", "addr 0x50 W ACK", "write 0x60 ACK",
                                                     "restart", "addr 0x50 R ACK", "read 0x02 ACK",
                                                     "read 0xAA ACK", "read 0xBB NACK", "stop"}));
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

TEST_F(SMBus, WrongRequestsSendNothing) {
    openChannelOn(FAST, registerBus(memoryPattern()));
    I2C_SMBusData data{};
    // One bad request per row, with the status it must get. A request that is malformed expects
    // FT_INVALID_PARAMETER, while an unknown protocol or a quick read expects FT_NOT_SUPPORTED.
    struct Case {
        const char* name;
        uint32_t address, flags;
        uint8_t readWrite;
        uint32_t protocol;
        uint8_t blockCount;
        bool nullData;
        FT_STATUS status;
    };
    const Case cases[] = {
        {"address above 127", 128, 0, I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, 0, false,
         FT_INVALID_PARAMETER},
        {"unknown flag", DEVICE, 0x100, I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, 0, false,
         FT_INVALID_PARAMETER},
        {"unknown direction", DEVICE, 0, 2, I2C_SMBUS_BYTE_DATA, 0, false, FT_INVALID_PARAMETER},
        {"unknown protocol", DEVICE, 0, I2C_SMBUS_READ, 6, 0, false, FT_NOT_SUPPORTED},
        {"quick read", DEVICE, 0, I2C_SMBUS_READ, I2C_SMBUS_QUICK, 0, false, FT_NOT_SUPPORTED},
        {"no data", DEVICE, 0, I2C_SMBUS_READ, I2C_SMBUS_WORD_DATA, 0, true, FT_INVALID_PARAMETER},
        {"block of 0", DEVICE, 0, I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, 0, false,
         FT_INVALID_PARAMETER},
        {"block of 33", DEVICE, 0, I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, 33, false,
         FT_INVALID_PARAMETER},
        {"I2C block read of 33", DEVICE, 0, I2C_SMBUS_READ, I2C_SMBUS_I2C_BLOCK_DATA, 33, false,
         FT_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the writes made while opening the channel, which would otherwise fail the check
        // for no writes.
        adapter::clearLogs();
        data.block[0] = c.blockCount;
        EXPECT_EQ(I2C_SMBusTransfer(handle, c.address, c.flags, c.readWrite, 0x10, c.protocol,
                                    c.nullData ? nullptr : &data),
                  c.status);
        EXPECT_TRUE(writes().empty());
    }
}

// Missing acknowledges give I2C_Transfer's statuses.
TEST_F(SMBus, MissingAcknowledges) {
    openChannelOn(FAST, R"([{"kind": "register", "address": 80, "nack_byte": 2}])");
    I2C_SMBusData data{};
    // No device sits at 0x33, so this fails at the address, whereas the write below reaches its
    // device and fails on a later byte.
    EXPECT_EQ(I2C_SMBusTransfer(handle, 0x33, 0, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, &data),
              FT_DEVICE_NOT_FOUND);
    data.byte = 1;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, &data), FT_FAILED_TO_WRITE_DEVICE);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

// A batch of SMBus requests is one batch of transactions.
TEST_F(SMBus, ADumpIsOneBatch) {
    const adapter::Bytes memory = memoryPattern();
    openChannelOn(FAST, registerBus(memory));
    std::vector<I2C_SMBusRequest> dump(256);
    for (uint32_t r = 0; r < 256; ++r) {
        // Each status starts as UNTOUCHED, so an entry that the batch forgets to fill in fails the
        // check below.
        dump[r] = I2C_SMBusRequest{
            DEVICE, 0, I2C_SMBUS_READ, static_cast<uint8_t>(r), I2C_SMBUS_BYTE_DATA, {}, UNTOUCHED};
    }
    dump[7].protocol = 6;  // refused alone
    // The batch as a whole succeeds although entry 7 is refused; that refusal appears only in the
    // entry's own status.
    ASSERT_EQ(I2C_SMBusBatch(handle, dump.data(), 256), FT_OK);
    for (uint32_t r = 0; r < 256; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(dump[r].status, r == 7 ? FT_NOT_SUPPORTED : FT_OK);
        if (r != 7) {
            EXPECT_EQ(dump[r].data.byte, memory[r]);
        }
    }
    // The 255 valid reads must share at most four writes, which sending them one at a time would
    // exceed.
    EXPECT_LE(writes().size(), 4u);
    EXPECT_EQ(purges(), 0u);
}

// Probes by i2c-tools' rule, and a scan as one batch.
TEST_F(SMBus, ProbesAndAScan) {
    openChannelOn(FAST, R"([{"kind": "register", "address": 16}, {"kind": "eeprom", "address": 80},
                            {"kind": "register", "address": 52}])");
    adapter::clearLogs();
    // The same automatic mode probes address 16 with an empty write and address 80 with a one-byte
    // read, as the events below show. The last two calls are refused and add no events.
    EXPECT_EQ(I2C_Probe(handle, 16, I2C_PROBE_AUTO), FT_OK);
    EXPECT_EQ(I2C_Probe(handle, 80, I2C_PROBE_AUTO), FT_OK);
    EXPECT_EQ(I2C_Probe(handle, 17, I2C_PROBE_READ), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(I2C_Probe(handle, 128, I2C_PROBE_AUTO), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_Probe(handle, 16, 3), FT_INVALID_PARAMETER);
    EXPECT_EQ(busEvents(), (std::vector<std::string>{"start", "addr 0x10 W ACK", "stop", "start",
                                                     "addr 0x50 R ACK", "read 0xFF NACK", "stop",
                                                     "start", "addr 0x11 R NACK",
                                                     // the stream goes on after the NACK
                                                     "read 0xFF NACK", "stop"}));

    adapter::clearLogs();
    uint8_t present[128];
    // The filler differs from both results, 0 and 1, so entries outside 0x08 to 0x77 can be seen
    // to stay unwritten.
    std::fill(std::begin(present), std::end(present), 0xEE);
    ASSERT_EQ(I2C_Scan(handle, 0x08, 0x77, I2C_PROBE_AUTO, present), FT_OK);
    for (uint32_t address = 0; address < 128; ++address) {
        SCOPED_TRACE(address);
        const bool inRange = address >= 0x08 && address <= 0x77;
        const bool there = address == 16 || address == 80 || address == 52;
        EXPECT_EQ(present[address], inRange ? (there ? 1 : 0) : 0xEE);
    }
    // All 112 addresses in the range go out in one write and their answers come back in one read.
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_EQ(readSizes().size(), 1u);
    EXPECT_EQ(purges(), 0u);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace i2c_test
