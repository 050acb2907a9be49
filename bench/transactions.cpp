/*
 * Builds the lists of I2C, GPIO and initialisation calls to be timed, each a record pairing a
 * closure with its least cost on the bus and over USB. Small factories capture a length, and
 * `transactions` and `checkedTransactions` collect their records. A run makes one library call on
 * the handle it is given, then turns status and count into a string that is empty on success. The
 * closures share two static buffers, so a run overwrites what an earlier read left behind. The
 * handle must belong to a channel that is already initialised.
 */
#include "transactions.h"

#include <array>

namespace bench {
namespace {

constexpr uint32_t kFastOptions = XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES;
constexpr uint32_t kByteWriteOptions = XFER_START_BIT | XFER_STOP_BIT;
// The NACK on the last byte makes the device release SDA, so the stop condition can follow
// whatever the memory holds.
constexpr uint32_t kByteReadOptions = XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE;
// The largest size must not exceed the 4096 bytes of `writeData` and `readData`: the closures pass
// the length on without a bounds check.
constexpr std::array<uint32_t, 5> kFastSizes = {1, 3, 32, 256, 4096};
constexpr uint32_t kByteByByteSize = 3;

// All ones: after a fast read, which acknowledges its last byte, the device
// already drives the next byte's first bit; a 1 there leaves SDA to the
// pull-up, so the stop condition that follows still reaches the bus.
std::array<uint8_t, 4096> writeData = [] {
    std::array<uint8_t, 4096> data{};
    data.fill(0xFF);
    return data;
}();
std::array<uint8_t, 4096> readData{};

// The extra byte is the address: 3 data bytes give 9 * 4 = 36 bit times.
uint32_t bitsOnBus(uint32_t length) {
    return 9 * (length + 1);
}

// A failing status wins over the count. `expected` must be in the unit the call itself counts in,
// which is not bytes for every call.
std::string outcome(FT_STATUS status, uint32_t moved, uint32_t expected) {
    if (status != FT_OK) return "status " + std::to_string(status);
    if (moved != expected) {
        return std::to_string(moved) + " transferred instead of " + std::to_string(expected);
    }
    return "";
}

std::string outcome(FT_STATUS status) {
    return status == FT_OK ? "" : "status " + std::to_string(status);
}

Transaction fastWrite(uint32_t length) {
    // `length` is captured by value because the closure outlives this function's parameter.
    return {"FastWrite/" + std::to_string(length), false, bitsOnBus(length), 2,
            [length](FT_HANDLE handle) {
                // Starts at 0, so a call that returned FT_OK without setting it would be reported
                // as a mismatch.
                uint32_t moved = 0;
                const FT_STATUS status = I2C_DeviceWrite(handle, kDeviceAddress, length,
                                                         writeData.data(), &moved, kFastOptions);
                return outcome(status, moved, length);
            }};
}

Transaction fastRead(uint32_t length) {
    return {"FastRead/" + std::to_string(length), false, bitsOnBus(length), 2,
            [length](FT_HANDLE handle) {
                uint32_t moved = 0;
                const FT_STATUS status = I2C_DeviceRead(handle, kDeviceAddress, length,
                                                        readData.data(), &moved, kFastOptions);
                // For FastRead/3 the count must be 24; a count of 3 would be reported as a
                // failure.
                return outcome(status, moved, 8 * length);  // a fast read counts bits
            }};
}

constexpr std::array<uint32_t, 3> kRegisterReadSizes = {1, 2, 32};

// The outcome of a checked transaction of `count` messages.
std::string checkedOutcome(FT_STATUS status, uint32_t completed, uint32_t count) {
    if (status != FT_OK) return std::string("status ") + I2C_StatusName(status);
    // The count is in messages, not bytes: 1 for a plain read or write, 2 for a register read.
    if (completed != count) {
        return std::to_string(completed) + " messages completed instead of " +
               std::to_string(count);
    }
    return "";
}

// A read that returned other bytes than the device's memory (all ones).
std::string checkRead(std::string outcome, uint32_t length, bool checkData) {
    // An earlier failure passes through unchanged, so the buffer is compared only after a transfer
    // that succeeded.
    if (!outcome.empty() || !checkData) return outcome;
    for (uint32_t i = 0; i < length; ++i) {
        if (readData[i] != 0xFF) return "byte " + std::to_string(i) + " read wrong";
    }
    return "";
}

Transaction checkedWrite(uint32_t length) {
    return {"Transfer/Write/" + std::to_string(length), false, bitsOnBus(length), 2,
            [length](FT_HANDLE handle) {
                I2C_Message message = {kDeviceAddress, 0, length, writeData.data()};
                uint32_t completed = 0;
                const FT_STATUS status = I2C_Transfer(handle, &message, 1, &completed);
                return checkedOutcome(status, completed, 1);
            }};
}

Transaction checkedRead(uint32_t length, bool checkData) {
    return {"Transfer/Read/" + std::to_string(length), false, bitsOnBus(length), 2,
            [length, checkData](FT_HANDLE handle) {
                // The buffer may still hold 0xFF from an earlier read; without clearing it, a read
                // that delivered nothing would pass the check.
                if (checkData) readData.fill(0);
                I2C_Message message = {kDeviceAddress, I2C_MSG_READ, length, readData.data()};
                uint32_t completed = 0;
                const FT_STATUS status = I2C_Transfer(handle, &message, 1, &completed);
                return checkRead(checkedOutcome(status, completed, 1), length, checkData);
            }};
}

// The register number (0xFF: the memory is all ones), a repeated start and
// the read: two address bytes, one byte written, `length` read.
Transaction registerRead(uint32_t length, bool checkData) {
    // RegisterRead/2 comes to 9 * 5 = 45 bit times.
    return {"Transfer/RegisterRead/" + std::to_string(length), false, 9 * (length + 3), 2,
            [length, checkData](FT_HANDLE handle) {
                if (checkData) readData.fill(0);
                I2C_Message messages[] = {{kDeviceAddress, 0, 1, writeData.data()},
                                          {kDeviceAddress, I2C_MSG_READ, length, readData.data()}};
                uint32_t completed = 0;
                const FT_STATUS status = I2C_Transfer(handle, messages, 2, &completed);
                return checkRead(checkedOutcome(status, completed, 2), length, checkData);
            }};
}

}  // namespace

// Gives 13 records: five writes, five reads and three register reads. The writes send nothing but
// 0xFF, so they don't disturb the all-ones memory that the reads are checked against.
std::vector<Transaction> checkedTransactions(bool checkData) {
    std::vector<Transaction> all;
    for (uint32_t length : kFastSizes)
        all.push_back(checkedWrite(length));
    for (uint32_t length : kFastSizes)
        all.push_back(checkedRead(length, checkData));
    for (uint32_t length : kRegisterReadSizes)
        all.push_back(registerRead(length, checkData));
    return all;
}

std::vector<Transaction> transactions(const ChannelConf& conf) {
    std::vector<Transaction> all;
    for (uint32_t length : kFastSizes)
        all.push_back(fastWrite(length));
    for (uint32_t length : kFastSizes)
        all.push_back(fastRead(length));

    const uint32_t n = kByteByByteSize;
    all.push_back({"ByteWrite/" + std::to_string(n), true, bitsOnBus(n), 2, [n](FT_HANDLE handle) {
                       uint32_t moved = 0;
                       const FT_STATUS status = I2C_DeviceWrite(
                           handle, kDeviceAddress, n, writeData.data(), &moved, kByteWriteOptions);
                       return outcome(status, moved, n);
                   }});
    all.push_back({"ByteRead/" + std::to_string(n), true, bitsOnBus(n), 2, [n](FT_HANDLE handle) {
                       uint32_t moved = 0;
                       const FT_STATUS status = I2C_DeviceRead(
                           handle, kDeviceAddress, n, readData.data(), &moved, kByteReadOptions);
                       // Byte by byte the read counts bytes, so `n` is compared as it is, without
                       // the fast read's factor of 8.
                       return outcome(status, moved, n);
                   }});
    // Each initialisation gets the configuration afresh: with three-phase
    // clocking on, the call scales the record's clock rate in place.
    all.push_back({"InitChannel", true, 0, 2, [conf](FT_HANDLE handle) {
                       // The captured `conf` is const inside the lambda, so the call needs this
                       // local copy to work on.
                       ChannelConf fresh = conf;
                       return outcome(I2C_InitChannel(handle, &fresh));
                   }});
    all.push_back({"GpioWrite", false, 0, 1, [](FT_HANDLE handle) {
                       // Static, so the level survives between runs: the first writes 1, the next
                       // 0, and each run flips pin 0 from the level the previous one wrote.
                       static uint8_t level = 0;
                       level ^= 1;
                       return outcome(FT_WriteGPIO(handle, 0x01, level));
                   }});
    all.push_back({"GpioRead", false, 0, 2, [](FT_HANDLE handle) {
                       uint8_t levels = 0;
                       // The levels read are dropped; the status alone decides the outcome.
                       return outcome(FT_ReadGPIO(handle, &levels));
                   }});
    return all;
}

// With a bit time of 2500 ns and a USB frame of 125000 ns, FastWrite/3 gives 36 * 2500 + 2 *
// 125000 = 340000 ns. Records with `busBits` 0 are left with the USB share alone.
double physicalFloorNs(const Transaction& transaction, double bitTimeNs, double usbFrameNs) {
    return transaction.busBits * bitTimeNs + transaction.usbTransfers * usbFrameNs;
}

}  // namespace bench
