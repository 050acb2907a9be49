// A chip unplugged at a driver call inside each kind of library call: the
// call returns at once with a status, nothing more is asked of the dead
// handle, every later call on the channel returns I2C_STATUS_UNPLUGGED
// without a driver call once the library knows, I2C_CloseChannel gives the
// handle back, and the chip plugged in again opens and works.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "i2c_fixture.h"
#include "tavrel_i2c.h"

namespace i2c_test {
namespace {

constexpr uint32_t SMBUS_ADDRESS = 0x40;

std::string scenario(const std::string& faults = "") {
    return adapter::oneDevice(8,
                              R"([{"kind": "register", "address": 80, "data": "11 22 33"},
            {"kind": "smbus", "address": 64, "data": "5a a5"}])",
                              faults.empty() ? "" : R"("faults": [)" + faults + "]");
}

// How far the channel is set up before the call under test.
enum class Stage { Opened, Initialised, Settled };

// Register 0 read back: a write of the register pointer, a read of two bytes.
FT_STATUS readRegisters(FT_HANDLE handle, uint8_t* data) {
    uint8_t pointer = 0;
    I2C_Message messages[] = {{REGISTER_ADDRESS, 0, 1, &pointer},
                              {REGISTER_ADDRESS, I2C_MSG_READ, 2, data}};
    return I2C_Transfer(handle, messages, 2, nullptr);
}

FT_STATUS init(FT_HANDLE handle) {
    ChannelConf conf{100000, 2, 0};
    return I2C_InitChannel(handle, &conf);
}

void setUp(Stage stage, FT_HANDLE* handle) {
    ASSERT_EQ(I2C_OpenChannel(0, handle), FT_OK);
    if (stage == Stage::Opened) return;
    ASSERT_EQ(init(*handle), FT_OK);
    uint8_t data[2];
    if (stage == Stage::Settled) {
        ASSERT_EQ(readRegisters(*handle, data), FT_OK);
    }
}

using Call = std::function<FT_STATUS(FT_HANDLE)>;

FT_STATUS transferCall(FT_HANDLE handle) {
    uint8_t data[2];
    return readRegisters(handle, data);
}

FT_STATUS batchCall(FT_HANDLE handle) {
    uint8_t pointer = 1, data[2];
    I2C_Message write{REGISTER_ADDRESS, 0, 1, &pointer};
    I2C_Message read{REGISTER_ADDRESS, I2C_MSG_READ, 2, data};
    I2C_Transaction batch[] = {{&write, 1, FT_OK, 0}, {&read, 1, FT_OK, 0}};
    const FT_STATUS status = I2C_TransferBatch(handle, batch, 2);
    // No transaction of a batch that failed passes for done.
    for (const auto& transaction : batch) {
        if (status != FT_OK) {
            EXPECT_NE(transaction.status, FT_OK);
        }
    }
    return status;
}

FT_STATUS smbusCall(FT_HANDLE handle) {
    I2C_SMBusData data{};
    return I2C_SMBusTransfer(handle, SMBUS_ADDRESS, 0, I2C_SMBUS_READ, 0, I2C_SMBUS_WORD_DATA,
                             &data);
}

FT_STATUS deviceWriteCall(FT_HANDLE handle) {
    const uint8_t bytes[] = {0x00, 0x44};
    uint32_t transferred = 0;
    return I2C_DeviceWrite(handle, REGISTER_ADDRESS, 2, bytes, &transferred,
                           XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES);
}

FT_STATUS deviceReadCall(FT_HANDLE handle) {
    uint8_t data[2];
    uint32_t transferred = 0;
    return I2C_DeviceRead(handle, REGISTER_ADDRESS, 2, data, &transferred,
                          XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE);
}

FT_STATUS gpioWriteCall(FT_HANDLE handle) {
    return FT_WriteGPIO(handle, 0x01, 0x01);
}

FT_STATUS gpioReadCall(FT_HANDLE handle) {
    uint8_t levels = 0;
    return FT_ReadGPIO(handle, &levels);
}

struct Case {
    const char* name;
    Stage stage;
    Call call;
    const char* entry;  // the call's driver call at which the chip goes
    unsigned nth;       // which of them, counted within the call
    FT_STATUS expected;
    unsigned deadCalls;  // driver calls on the handle after the first that failed
    // The bus's warnings: those of the prescribed streams the call sent.
    std::vector<std::string> warnings = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The calls of the driver's log, per entry point.
std::map<std::string, unsigned> callCounts() {
    std::map<std::string, unsigned> counts;
    for (const auto& call : adapter::calls())
        ++counts[call.at("call").get<std::string>()];
    return counts;
}

// The driver calls on `handle` after the first of them that failed, its
// close left out.
unsigned callsAfterTheFailure(FT_HANDLE handle) {
    const auto number = reinterpret_cast<uintptr_t>(handle);
    bool failed = false;
    unsigned after = 0;
    for (const auto& call : adapter::calls()) {
        if (!call.contains("handle") || call.at("handle") != number) continue;
        if (failed && call.at("call") != "FT_Close") ++after;
        if (call.at("status") != 0) failed = true;
    }
    return after;
}

// Every call that carries bytes on the channel, once the library knows.
const std::vector<std::pair<const char*, Call>>& laterCalls() {
    static const std::vector<std::pair<const char*, Call>> calls = {
        {"I2C_Transfer", transferCall},     {"I2C_TransferBatch", batchCall},
        {"I2C_SMBusTransfer", smbusCall},   {"I2C_DeviceWrite", deviceWriteCall},
        {"I2C_DeviceRead", deviceReadCall}, {"FT_WriteGPIO", gpioWriteCall},
        {"FT_ReadGPIO", gpioReadCall},      {"I2C_InitChannel", init},
    };
    return calls;
}

class Unplugged : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override { adapter::reset(); }
};

TEST_P(Unplugged, TheCallReturnsAtOnceAndTheChannelClosesAndOpensAgain) {
    const Case& c = GetParam();
    // The calls that the set-up makes come first in the rule's count.
    adapter::load(scenario());
    FT_HANDLE handle = nullptr;
    setUp(c.stage, &handle);
    const unsigned before = callCounts()[c.entry];
    ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);

    adapter::load(scenario(std::string(R"({"call": ")") + c.entry + R"(", "nth": )" +
                           std::to_string(before + c.nth) + R"(, "unplug": true})"));
    setUp(c.stage, &handle);
    EXPECT_EQ(c.call(handle), c.expected);
    EXPECT_EQ(callsAfterTheFailure(handle), c.deadCalls);

    // A checked transaction on an initialised channel tells the library, if
    // the call did not; after that nothing reaches the driver.
    if (c.stage != Stage::Opened) {
        EXPECT_EQ(transferCall(handle), I2C_STATUS_UNPLUGGED);
        const size_t logged = adapter::calls().size();
        for (const auto& [name, call] : laterCalls())
            EXPECT_EQ(call(handle), I2C_STATUS_UNPLUGGED) << name;
        EXPECT_EQ(adapter::calls().size(), logged) << "no driver call";
    }

    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    EXPECT_FALSE(adapter::state().at("devices").at(0).at("open")) << "the handle was given back";

    adapter::replug(0);
    uint32_t channels = 0;
    EXPECT_EQ(I2C_GetNumChannels(&channels), FT_OK);
    EXPECT_EQ(channels, 1u);
    FT_HANDLE again = nullptr;
    ASSERT_EQ(I2C_OpenChannel(0, &again), FT_OK);
    EXPECT_NE(again, handle);
    EXPECT_EQ(init(again), FT_OK);
    uint8_t data[2] = {};
    EXPECT_EQ(readRegisters(again, data), FT_OK);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[1], 0x22);
    EXPECT_EQ(I2C_CloseChannel(again), FT_OK);
    EXPECT_EQ(adapter::warnings(), c.warnings);
}

// The byte-by-byte address byte of a read ends in a 1: the chip drives SDA
// high a moment while the device pulls its acknowledge low.
const std::string SDA_FIGHT =
    "warning contention on SDA: the chip drives it high while a device pulls it low";

constexpr FT_STATUS GONE = I2C_STATUS_UNPLUGGED;

INSTANTIATE_TEST_SUITE_P(
    AtEveryKindOfCall, Unplugged,
    ::testing::Values(
        // The initialisation fails at its step with the driver's status.
        Case{"InitDeviceInfo", Stage::Opened, init, "FT_GetDeviceInfo", 1, FT_DEVICE_NOT_FOUND, 0},
        Case{"InitReset", Stage::Opened, init, "FT_ResetDevice", 1, FT_DEVICE_NOT_FOUND, 0},
        Case{"InitTimeouts", Stage::Opened, init, "FT_SetTimeouts", 1, FT_DEVICE_NOT_FOUND, 0},
        Case{"InitMpsseOn", Stage::Opened, init, "FT_SetBitMode", 2, FT_DEVICE_NOT_FOUND, 0},
        Case{"InitWrite", Stage::Opened, init, "FT_Write", 1, FT_IO_ERROR, 0},
        Case{"InitQueueStatus", Stage::Opened, init, "FT_GetQueueStatus", 2, FT_IO_ERROR, 0},
        Case{"InitRead", Stage::Opened, init, "FT_Read", 1, FT_IO_ERROR, 0},
        // A checked transaction: its bus check, its round, their answers.
        Case{"TransferQueueStatus", Stage::Initialised, transferCall, "FT_GetQueueStatus", 1, GONE,
             0},
        Case{"TransferBusCheck", Stage::Initialised, transferCall, "FT_Write", 1, GONE, 0},
        Case{"TransferBusCheckAnswer", Stage::Initialised, transferCall, "FT_Read", 1, GONE, 0},
        Case{"TransferRound", Stage::Initialised, transferCall, "FT_Write", 2, GONE, 0},
        Case{"TransferRoundAnswer", Stage::Initialised, transferCall, "FT_Read", 2, GONE, 0},
        // Between transactions: the next one's first call.
        Case{"BetweenTransactions", Stage::Settled, transferCall, "FT_GetQueueStatus", 1, GONE, 0},
        Case{"BatchRound", Stage::Settled, batchCall, "FT_Write", 1, GONE, 0},
        Case{"BatchAnswer", Stage::Settled, batchCall, "FT_Read", 1, GONE, 0},
        Case{"SmbusRound", Stage::Settled, smbusCall, "FT_Write", 1, GONE, 0},
        // The device write, read and GPIO return the driver's status; the
        // device write does not look at its purge's.
        Case{"DeviceWritePurge", Stage::Settled, deviceWriteCall, "FT_Purge", 1, FT_IO_ERROR, 1},
        Case{"DeviceWrite", Stage::Settled, deviceWriteCall, "FT_Write", 1, FT_IO_ERROR, 0},
        Case{"DeviceReadAnswer",
             Stage::Settled,
             deviceReadCall,
             "FT_Read",
             1,
             FT_IO_ERROR,
             0,
             {SDA_FIGHT}},
        Case{"GpioWrite", Stage::Settled, gpioWriteCall, "FT_Write", 1, FT_IO_ERROR, 0},
        Case{"GpioRead", Stage::Settled, gpioReadCall, "FT_Read", 1, FT_IO_ERROR, 0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A driver call that fails while the chip is there is the driver's failure,
// as before: the chip is found in the list, and the channel goes on.
TEST(UnpluggedNot, AFailedCallOfAChipStillListedKeepsTheDriversStatus) {
    adapter::load(scenario());
    FT_HANDLE handle = nullptr;
    setUp(Stage::Settled, &handle);
    const unsigned before = callCounts()["FT_Read"];
    ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);

    adapter::load(scenario(R"({"call": "FT_Read", "nth": )" + std::to_string(before + 1) +
                           R"(, "status": 16})"));
    setUp(Stage::Settled, &handle);
    EXPECT_EQ(transferCall(handle), FT_INVALID_ARGS);
    EXPECT_EQ(adapter::calls("FT_CreateDeviceInfoList").size(), 2u)
        << "the open's listing and the one look for the chip";
    EXPECT_EQ(transferCall(handle), FT_OK);
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    EXPECT_EQ(adapter::warnings(), std::vector<std::string>{});
    adapter::reset();
}

}  // namespace
}  // namespace i2c_test
