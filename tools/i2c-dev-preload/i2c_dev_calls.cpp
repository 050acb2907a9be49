#include "i2c_dev_calls.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "user_memory.h"

namespace preload {
namespace {

// The kernel's limits for one I2C_RDWR call and for one message, and for a
// plain read or write (which it truncates to it).
constexpr uint32_t kMaxMessages = I2C_RDWR_IOCTL_MAX_MSGS;  // 42
constexpr uint32_t kMaxMessageLength = 8192;

// What this adapter does: plain I2C and every SMBus transaction, block reads
// and PEC included; no ten-bit addresses, no protocol mangling.
constexpr unsigned long kFunctions =
    I2C_FUNC_I2C | I2C_FUNC_SMBUS_PEC | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
    I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_PROC_CALL |
    I2C_FUNC_SMBUS_BLOCK_DATA | I2C_FUNC_SMBUS_BLOCK_PROC_CALL | I2C_FUNC_SMBUS_I2C_BLOCK;

long fail(int error) {
    errno = error;
    return -1;
}

long failStatus(FT_STATUS status) {
    return fail(I2C_StatusErrno(status));
}

long setAddress(BusFile& file, unsigned long address) {
    if (address > (file.tenBit ? 0x3FFu : 0x7Fu)) return fail(EINVAL);
    file.address = static_cast<uint32_t>(address);
    return 0;
}

long readWriteMessages(BusFile& file, void* argument) {
    i2c_rdwr_ioctl_data call = {};
    if (copyIn(&call, argument, sizeof call) != 0) return fail(EFAULT);
    if (call.msgs == nullptr || call.nmsgs == 0 || call.nmsgs > kMaxMessages) return fail(EINVAL);
    std::vector<i2c_msg> messages(call.nmsgs);
    if (copyIn(messages.data(), call.msgs, sizeof(i2c_msg) * call.nmsgs) != 0) return fail(EFAULT);

    std::vector<std::vector<uint8_t>> buffers(call.nmsgs);
    std::vector<I2C_Message> carried(call.nmsgs);
    for (uint32_t i = 0; i < call.nmsgs; ++i) {
        const i2c_msg& message = messages[i];
        if (message.len > kMaxMessageLength) return fail(EINVAL);
        if ((message.flags & I2C_M_TEN) != 0) return fail(EAFNOSUPPORT);
        const bool reading = (message.flags & I2C_M_RD) != 0;
        buffers[i].resize(message.len);
        if (message.len > 0 && message.buf == nullptr) return fail(EFAULT);
        if ((message.flags & I2C_M_RECV_LEN) != 0) {
            // The caller says in buf[0] how many bytes the read takes beside
            // the block (the count byte, and the PEC byte), and leaves room
            // for the longest block.
            if (!reading || message.len < 1) return fail(EINVAL);
            if (copyIn(buffers[i].data(), message.buf, 1) != 0) return fail(EFAULT);
            if (buffers[i][0] < 1 || message.len < buffers[i][0] + I2C_SMBUS_BLOCK_MAX)
                return fail(EINVAL);
        } else if (!reading && copyIn(buffers[i].data(), message.buf, message.len) != 0) {
            return fail(EFAULT);
        }
        if (reading && checkWritable(message.buf, message.len) != 0) return fail(EFAULT);
        carried[i].address = message.addr;
        carried[i].flags = message.flags;
        carried[i].length = message.len;
        carried[i].data = buffers[i].data();
    }
    const FT_STATUS status = file.bus->transfer(carried.data(), call.nmsgs, nullptr);
    if (status != FT_OK) return failStatus(status);
    for (uint32_t i = 0; i < call.nmsgs; ++i) {
        if ((messages[i].flags & I2C_M_RD) == 0) continue;
        if (copyOut(messages[i].buf, buffers[i].data(), carried[i].length) != 0)
            return fail(EFAULT);
    }
    return static_cast<long>(call.nmsgs);
}

bool knownSize(uint32_t size) {
    switch (size) {
        case I2C_SMBUS_QUICK:
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_I2C_BLOCK_BROKEN:
        case I2C_SMBUS_BLOCK_PROC_CALL:
        case I2C_SMBUS_I2C_BLOCK_DATA:
            return true;
        default:
            return false;
    }
}

long smbusTransaction(BusFile& file, void* argument) {
    i2c_smbus_ioctl_data call = {};
    if (copyIn(&call, argument, sizeof call) != 0) return fail(EFAULT);
    if (!knownSize(call.size)) return fail(EINVAL);
    if (call.read_write != I2C_SMBUS_READ && call.read_write != I2C_SMBUS_WRITE)
        return fail(EINVAL);
    const bool noData = call.size == I2C_SMBUS_QUICK ||
                        (call.size == I2C_SMBUS_BYTE && call.read_write == I2C_SMBUS_WRITE);
    if (noData) {
        if (file.tenBit) return fail(EAFNOSUPPORT);
        const FT_STATUS status = file.bus->smbus(file.address, file.pec ? I2C_SMBUS_PEC : 0,
                                                 call.read_write, call.command, call.size, nullptr);
        return status == FT_OK ? 0 : failStatus(status);
    }
    if (call.data == nullptr) return fail(EINVAL);

    uint32_t size = call.size;
    I2C_SMBusData data = {};
    const bool takesData = call.read_write == I2C_SMBUS_WRITE || size == I2C_SMBUS_PROC_CALL ||
                           size == I2C_SMBUS_BLOCK_PROC_CALL || size == I2C_SMBUS_I2C_BLOCK_DATA;
    if (takesData && copyIn(&data, call.data, sizeof(i2c_smbus_data)) != 0) return fail(EFAULT);
    const bool givesData = call.read_write == I2C_SMBUS_READ || call.size == I2C_SMBUS_PROC_CALL ||
                           call.size == I2C_SMBUS_BLOCK_PROC_CALL;
    if (givesData && checkWritable(call.data, sizeof(i2c_smbus_data)) != 0) return fail(EFAULT);
    // The old form of the I2C block transfer: a read of the longest block.
    if (size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (call.read_write == I2C_SMBUS_READ) data.block[0] = I2C_SMBUS_BLOCK_MAX;
    }
    if (file.tenBit) return fail(EAFNOSUPPORT);
    const FT_STATUS status = file.bus->smbus(file.address, file.pec ? I2C_SMBUS_PEC : 0,
                                             call.read_write, call.command, size, &data);
    if (status != FT_OK) return failStatus(status);
    if (givesData && copyOut(call.data, &data, sizeof(i2c_smbus_data)) != 0) return fail(EFAULT);
    return 0;
}

}  // namespace

long busIoctl(BusFile& file, unsigned long request, void* argument) {
    const auto value = reinterpret_cast<unsigned long>(argument);
    switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            return setAddress(file, value);
        case I2C_TENBIT:
            file.tenBit = value != 0;
            return 0;
        case I2C_PEC:
            file.pec = value != 0;
            return 0;
        case I2C_RETRIES:
            // Retries are for lost arbitration, which a bus with one master
            // never has: the number is kept, and nothing is ever sent twice.
            file.retries = static_cast<uint32_t>(value);
            return 0;
        case I2C_TIMEOUT:
            // Kept, and not applied to the channel: its one timeout that a
            // device can run into is the stretch limit, a setting of the whole
            // channel that the daemon shares between its clients and never
            // changes under one of them, and that the kernel's ioctl, which
            // never fails for a conflict, could not honestly refuse. The
            // library's own limits bound every wait.
            if (value > INT32_MAX) return fail(EINVAL);
            file.timeout = static_cast<uint32_t>(value);
            return 0;
        case I2C_FUNCS: {
            const unsigned long functions = kFunctions;
            return copyOut(argument, &functions, sizeof functions) == 0 ? 0 : fail(EFAULT);
        }
        case I2C_RDWR:
            return readWriteMessages(file, argument);
        case I2C_SMBUS:
            return smbusTransaction(file, argument);
        default:
            return fail(ENOTTY);
    }
}

ssize_t busRead(BusFile& file, void* buffer, size_t count) {
    if (count > kMaxMessageLength) count = kMaxMessageLength;
    if (file.tenBit) return fail(EAFNOSUPPORT);
    if (count == 0) return 0;
    if (checkWritable(buffer, count) != 0) return fail(EFAULT);
    std::vector<uint8_t> bytes(count);
    I2C_Message message = {file.address, I2C_MSG_READ, static_cast<uint32_t>(count), bytes.data()};
    const FT_STATUS status = file.bus->transfer(&message, 1, nullptr);
    if (status != FT_OK) return failStatus(status);
    if (copyOut(buffer, bytes.data(), count) != 0) return fail(EFAULT);
    return static_cast<ssize_t>(count);
}

ssize_t busWrite(BusFile& file, const void* buffer, size_t count) {
    if (count > kMaxMessageLength) count = kMaxMessageLength;
    if (file.tenBit) return fail(EAFNOSUPPORT);
    std::vector<uint8_t> bytes(count);
    if (copyIn(bytes.data(), buffer, count) != 0) return fail(EFAULT);
    I2C_Message message = {file.address, 0, static_cast<uint32_t>(count), bytes.data()};
    const FT_STATUS status = file.bus->transfer(&message, 1, nullptr);
    if (status != FT_OK) return failStatus(status);
    return static_cast<ssize_t>(count);
}

}  // namespace preload
