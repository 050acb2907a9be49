// The exported device write and read: one I2C transaction with the device at
// a 7-bit address, either handed whole to the fast transfers or carried byte
// by byte with the bus primitives (one USB write and one USB read per byte).
#include <cstdint>

#include "handle_lock.h"
#include "i2c.h"
#include "i2c_streams.h"
#include "infra.h"
#include "mid.h"

namespace {

bool hasOption(uint32_t options, uint32_t bit) {
    return (options & bit) != 0;
}

bool takesFastPath(uint32_t options) {
    return hasOption(options, XFER_FAST_BYTES) || hasOption(options, XFER_FAST_BITS);
}

// Start condition (when asked for) and the address byte. A failure is passed
// through the hook; an address the device does not acknowledge gives
// FT_DEVICE_NOT_FOUND. Nothing follows a failure here, not even a stop.
FT_STATUS openTransaction(FT_HANDLE handle, uint32_t address, bool isRead, uint32_t options) {
    if (hasOption(options, XFER_START_BIT)) {
        const FT_STATUS status = I2C_Start(handle);
        if (status != FT_OK) {
            Infra_DbgPrintStatus(status);
            return status;
        }
    }

    uint8_t nack = 0;
    const FT_STATUS status =
        I2C_Write8bitsAndGetAck(handle, i2c_stream::addressByte(address, isRead), &nack);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    return nack != 0 ? FT_DEVICE_NOT_FOUND : FT_OK;
}

// Stop condition (when asked for) after the last data byte. The last byte's
// failure outranks the stop's.
FT_STATUS closeTransaction(FT_HANDLE handle, uint32_t options, FT_STATUS lastByteStatus) {
    FT_STATUS stopStatus = FT_OK;
    if (hasOption(options, XFER_STOP_BIT)) {
        stopStatus = I2C_Stop(handle);
        if (stopStatus != FT_OK) Infra_DbgPrintStatus(stopStatus);
    }
    return lastByteStatus != FT_OK ? lastByteStatus : stopStatus;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_DeviceWrite(FT_HANDLE handle, uint32_t address, uint32_t length,
                                                const uint8_t* data, uint32_t* transferred,
                                                uint32_t transferOptions) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return I2C_NullArgument(check_site::kDeviceWriteHandle);
    if (data == nullptr) return I2C_NullArgument(check_site::kDeviceWriteData);
    if (transferred == nullptr) return I2C_NullArgument(check_site::kDeviceWriteTransferred);
    if (address > MAX_DEVICE_ADDRESS) return FT_INVALID_PARAMETER;
    const mid::HandleLock lock(handle);

    // Both queues start empty; a failing purge is not reported.
    Mid_PurgeDevice(handle);

    if (takesFastPath(transferOptions)) {
        return I2C_FastWrite(handle, address, length, data, nullptr, transferred, transferOptions);
    }

    const FT_STATUS opened = openTransaction(handle, address, false, transferOptions);
    if (opened != FT_OK) return opened;

    const bool breakOnNack = hasOption(transferOptions, XFER_BREAK_ON_NACK);
    FT_STATUS byteStatus = FT_OK;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t nack = 0;
        byteStatus = I2C_Write8bitsAndGetAck(handle, data[i], &nack);
        if (breakOnNack && nack != 0) return FT_FAILED_TO_WRITE_DEVICE;
        if (byteStatus != FT_OK && i + 1 < length) {
            *transferred = i + 1;
            return FT_IO_ERROR;
        }
    }
    *transferred = length;

    return closeTransaction(handle, transferOptions, byteStatus);
}

extern "C" TAVREL_API FT_STATUS I2C_DeviceRead(FT_HANDLE handle, uint32_t address, uint32_t length,
                                               uint8_t* data, uint32_t* transferred,
                                               uint32_t transferOptions) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return I2C_NullArgument(check_site::kDeviceReadHandle);
    if (data == nullptr) return I2C_NullArgument(check_site::kDeviceReadData);
    if (transferred == nullptr) return I2C_NullArgument(check_site::kDeviceReadTransferred);
    if (address > MAX_DEVICE_ADDRESS) return FT_INVALID_PARAMETER;
    const mid::HandleLock lock(handle);

    if (takesFastPath(transferOptions)) {
        return I2C_FastRead(handle, address, length, data, nullptr, transferred, transferOptions);
    }

    const FT_STATUS opened = openTransaction(handle, address, true, transferOptions);
    if (opened != FT_OK) return opened;

    // Every byte is acknowledged, except that the last one is refused when the
    // caller asks for it, telling the device the read is over.
    const bool nackLastByte = hasOption(transferOptions, XFER_NACK_LAST_BYTE);
    FT_STATUS byteStatus = FT_OK;
    for (uint32_t i = 0; i < length; ++i) {
        const bool lastByte = i + 1 == length;
        const uint8_t giveAck = (lastByte && nackLastByte) ? 0 : 1;
        byteStatus = I2C_Read8bitsAndGiveAck(handle, &data[i], giveAck);
        if (byteStatus != FT_OK && !lastByte) {
            *transferred = i + 1;
            return FT_IO_ERROR;
        }
    }
    *transferred = length;

    return closeTransaction(handle, transferOptions, byteStatus);
}
