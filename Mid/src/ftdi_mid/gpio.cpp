// The eight upper GPIO pins of an MPSSE channel.
#include <cstdint>

#include "command_io.h"
#include "handle_lock.h"
#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

// A channel that the library initialised as a chip without upper pins (type
// 7) does not get their commands. A handle the library has not initialised is
// taken to have them.
bool lacksUpperPins(FT_HANDLE handle) {
    Mid_HandleRecord record;
    return Mid_LookUpHandle(handle, &record) && !Mid_ChipProfileOf(record.deviceType)->upperPins;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint8_t dir, uint8_t value) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    const mid::HandleLock lock(handle);
    if (lacksUpperPins(handle)) return FT_NOT_SUPPORTED;
    // The value goes before the direction on the wire.
    const uint8_t command[] = {MPSSE_SET_HIGH_PINS, value, dir};
    uint32_t taken = 0;
    const FT_STATUS status = mid::writeBytes(handle, command, sizeof command, &taken);
    if (status != FT_OK) return status;
    // The driver's write timeout can pass with part of the command taken and
    // status 0: the pins were not set, which is a failure.
    if (taken != sizeof command) return FT_IO_ERROR;
    // Kept for an engine restart, which sets the pins up again.
    Mid_RecordUpperPins(handle, value, dir);
    return FT_OK;
}

extern "C" TAVREL_API FT_STATUS FT_ReadGPIO(FT_HANDLE handle, uint8_t* value) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    // Nothing is sent without a place for the answer.
    if (value == nullptr) {
        Infra_PrintNullExpression(check_site::kReadGpioValue);
        return FT_INVALID_PARAMETER;
    }
    const mid::HandleLock lock(handle);
    if (lacksUpperPins(handle)) return FT_NOT_SUPPORTED;
    const uint8_t command[] = {MPSSE_READ_HIGH_PINS, MPSSE_SEND_IMMEDIATE};
    FT_STATUS status = mid::writeCommand(handle, command, sizeof command);
    if (status != FT_OK) return mid::failed(status);

    // Whatever byte waits first in the receive queue is taken as the answer.
    uint8_t levels = 0;
    uint32_t delivered = 0;
    status = mid::readBytes(handle, &levels, 1, &delivered);
    if (status != FT_OK) return mid::failed(status);

    // A read that timed out without a byte leaves 0 in the caller's byte.
    *value = delivered == 1 ? levels : 0;
    return delivered == 1 ? FT_OK : FT_IO_ERROR;
}
