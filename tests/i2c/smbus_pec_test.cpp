// SMBus against a device that speaks it: every protocol with and without the
// packet error code, a wrong PEC either way, and the block counts a device
// may send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

// Drives I2C_SMBusTransfer against a simulated SMBus device and checks the returned status, the
// data and the adapter's warning log. Each test builds its device as JSON with smbusDevice and
// loads it through openChannelOn. The device then keeps its state until the test ends, so a later
// read can check an earlier write. The suite's bool has to reach both ends, the device through
// smbusDevice and the host through flags(). The steps of a test share one I2C_SMBusData, set or
// cleared between them so that old contents cannot pass for an answer.
constexpr Chip FAST = {8, 0, 400000, true};
constexpr uint32_t DEVICE = 0x61;

// Registers 0x00.. hold i * 3 + 1; 0x20 is a word command, 0x30 sent alone;
// block commands 0x40 (3 bytes), 0x41 (1), 0x42 (32), 0x43 (0), 0x44 (33).
std::string smbusDevice(bool pec, bool wrongPec = false) {
    std::string registers;
    // The cast keeps the low eight bits, so the values wrap: register 0x55 (85) gives 256 and
    // holds 0x00.
    for (int i = 0; i < 256; ++i)
        registers += adapter::hex({static_cast<uint8_t>(i * 3 + 1)});
    std::string thirtyTwo, thirtyThree;
    for (int i = 0; i < 33; ++i)
        (i < 32 ? thirtyTwo : thirtyThree) += "5a";
    thirtyThree = thirtyTwo + "5a";
    // The address is decimal here: 97 is 0x61 and must stay equal to DEVICE.
    return R"([{"kind": "smbus", "address": 97, "pec": )" + std::string(pec ? "true" : "false") +
           R"(, "wrong_pec": )" + (wrongPec ? "true" : "false") + R"(, "data": ")" + registers +
           R"(", "words": "20", "send_byte": "30", "blocks": {"40": "a1a2a3", "41": "b1", "42": ")" +
           thirtyTwo + R"(", "43": "", "44": ")" + thirtyThree + R"("}}])";
}

class SMBusPec : public ChannelTest, public ::testing::WithParamInterface<bool> {
  protected:
    uint32_t flags() const { return GetParam() ? I2C_SMBUS_PEC : 0u; }
    FT_STATUS smbus(uint8_t readWrite, uint8_t command, uint32_t protocol, I2C_SMBusData* data) {
        return I2C_SMBusTransfer(handle, DEVICE, flags(), readWrite, command, protocol, data);
    }
    // Returns a copy, so call it again after a transaction to see the device's new state.
    nlohmann::json device() { return adapter::state()["devices"][0]["bus"]["devices"][0]; }
};

TEST_P(SMBusPec, EveryProtocol) {
    openChannelOn(FAST, smbusDevice(GetParam()));
    I2C_SMBusData data{};

    // A quick command is only the address and its read/write bit, hence no data pointer.
    EXPECT_EQ(
        I2C_SMBusTransfer(handle, DEVICE, flags(), I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr),
        FT_OK);
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x30, I2C_SMBUS_BYTE, nullptr), FT_OK);  // send byte
    // Receive byte sends no command: the device answers from the register that the send byte
    // before it selected, so these two must stay in this order.
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data), FT_OK);        // receive byte
    EXPECT_EQ(data.byte, 0x30 * 3 + 1);

    // Register 0x10 starts as 0x31, so reading 0xC4 back proves that the write arrived.
    data.byte = 0xC4;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, &data), FT_OK);
    data.byte = 0;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, &data), FT_OK);
    EXPECT_EQ(data.byte, 0xC4);

    data.word = 0xBEEF;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x20, I2C_SMBUS_WORD_DATA, &data), FT_OK);
    data.word = 0;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x20, I2C_SMBUS_WORD_DATA, &data), FT_OK);
    EXPECT_EQ(data.word, 0xBEEF);

    data.word = 0x1234;  // the device adds 0x1111
    // The reply replaces the word that was sent, in the same structure.
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x20, I2C_SMBUS_PROC_CALL, &data), FT_OK);
    EXPECT_EQ(data.word, 0x2345);

    data = {};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x40, I2C_SMBUS_BLOCK_DATA, &data), FT_OK);
    // block[0] is the count, so three data bytes compare as four.
    EXPECT_EQ(adapter::hex(adapter::Bytes(data.block, data.block + 4)), "03a1a2a3");

    // Command 0x41 starts with one byte; writing two must change its count as well as its
    // contents.
    data.block[0] = 2, data.block[1] = 0x11, data.block[2] = 0x22;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x41, I2C_SMBUS_BLOCK_DATA, &data), FT_OK);
    data = {};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x41, I2C_SMBUS_BLOCK_DATA, &data), FT_OK);
    EXPECT_EQ(adapter::hex(adapter::Bytes(data.block, data.block + 3)), "021122");

    data.block[0] = 3, data.block[1] = 1, data.block[2] = 2, data.block[3] = 3;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x40, I2C_SMBUS_BLOCK_PROC_CALL, &data), FT_OK);
    // The device answers with the bytes reversed: 1, 2, 3 comes back as 3, 2, 1 behind the count.
    EXPECT_EQ(adapter::hex(adapter::Bytes(data.block, data.block + 4)), "03030201");

    if (!GetParam()) {  // I2C block transfers carry no PEC; the device takes them with it off
        data.block[0] = 2, data.block[1] = 0x77, data.block[2] = 0x88;
        ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x50, I2C_SMBUS_I2C_BLOCK_DATA, &data), FT_OK);
        data = {};
        // For an I2C block read the caller sets the count, as the device sends none. Three bytes
        // from 0x50 are the two just written and the untouched register 0x52, 0xF7.
        data.block[0] = 3;
        ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x50, I2C_SMBUS_I2C_BLOCK_DATA, &data), FT_OK);
        EXPECT_EQ(adapter::hex(adapter::Bytes(data.block + 1, data.block + 4)),
                  "7788" + adapter::hex({0x52 * 3 + 1}));
    }
    if (GetParam()) {
        EXPECT_EQ(device()["last_pec"]["right"], true);
    }
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

// Block counts that the device sends: 1 and 32 are taken, 0 and 33 refused
// with the bus freed.
TEST_P(SMBusPec, BlockCounts) {
    openChannelOn(FAST, smbusDevice(GetParam()));
    struct Case {
        uint8_t command;
        FT_STATUS status;
        uint8_t count;
    };
    for (const Case& c :
         {Case{0x41, FT_OK, 1}, Case{0x42, FT_OK, 32}, Case{0x43, I2C_STATUS_BLOCK_COUNT_ERROR, 0},
          Case{0x44, I2C_STATUS_BLOCK_COUNT_ERROR, 33}}) {
        SCOPED_TRACE(c.command);
        I2C_SMBusData data{};
        EXPECT_EQ(smbus(I2C_SMBUS_READ, c.command, I2C_SMBUS_BLOCK_DATA, &data), c.status);
        if (c.status == FT_OK) {
            EXPECT_EQ(data.block[0], c.count);
        } else {
            // A refused count is not passed on either: for 0x44 the device sends 33, yet block[0]
            // keeps its zero.
            EXPECT_EQ(data.block[0], 0) << "nothing handed over";
        }
        // The bus is free: the next transaction works.
        data = {};
        EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, &data), FT_OK);
        EXPECT_EQ(data.byte, 0x05 * 3 + 1);
    }
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pec, SMBusPec, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "WithPec" : "WithoutPec"; });

// A wrong PEC from the device fails the transaction, with no data handed over.
TEST_F(ChannelTest, AWrongPecIsAFailure) {
    openChannelOn(FAST, smbusDevice(true, true));
    I2C_SMBusData data{};
    // Register 0x10 holds 0x31, so a byte handed over despite the error would show.
    data.byte = 0x5A;
    EXPECT_EQ(I2C_SMBusTransfer(handle, DEVICE, I2C_SMBUS_PEC, I2C_SMBUS_READ, 0x10,
                                I2C_SMBUS_BYTE_DATA, &data),
              I2C_STATUS_PEC_ERROR);
    EXPECT_EQ(data.byte, 0x5A) << "untouched";
    data = {};
    EXPECT_EQ(I2C_SMBusTransfer(handle, DEVICE, I2C_SMBUS_PEC, I2C_SMBUS_READ, 0x40,
                                I2C_SMBUS_BLOCK_DATA, &data),
              I2C_STATUS_PEC_ERROR);
    // The PEC comes after the count and the data, so the library must hold back both until it has
    // checked it.
    EXPECT_EQ(data.block[0], 0);

    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace i2c_test
