// The public functions of clock stretching and bus recovery:
// I2C_SetStretchLimit, I2C_RecoverBus, I2C_RecoveryCount (tavrel_i2c.h).
#include <cstdint>

#include "bus_recovery.h"
#include "handle_lock.h"
#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "transfer_timing.h"

namespace {

// Both bounds are allowed values: 1 ms to 10 s. The wait divides the limit into tenths, rounded up
// to whole milliseconds, so these give slices of 1 ms and 1 s.
constexpr uint32_t MIN_STRETCH_LIMIT_US = 1000;
constexpr uint32_t MAX_STRETCH_LIMIT_US = 10000000;

bool initialisedChannel(FT_HANDLE handle, Mid_HandleRecord* channel) {
    return Mid_LookUpHandle(handle, channel) && channel->initialised && channel->clockRate != 0;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_SetStretchLimit(FT_HANDLE handle, uint32_t microseconds) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (microseconds < MIN_STRETCH_LIMIT_US || microseconds > MAX_STRETCH_LIMIT_US) {
        return FT_INVALID_PARAMETER;
    }
    // Taken before the look-up, so that the record is checked and changed under one hold of the
    // lock.
    const mid::HandleLock lock(handle);
    Mid_HandleRecord channel{};
    if (!initialisedChannel(handle, &channel)) return FT_INVALID_PARAMETER;
    Mid_RecordStretchLimit(handle, microseconds);
    return FT_OK;
}

extern "C" TAVREL_API FT_STATUS I2C_RecoverBus(FT_HANDLE handle) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    const mid::HandleLock lock(handle);
    Mid_HandleRecord channel{};
    if (!initialisedChannel(handle, &channel)) return FT_INVALID_PARAMETER;
    // Preset to the general failure, so that the return below still reports one if recoverBus
    // leaves it unset.
    FT_STATUS held = FT_OTHER_ERROR;
    const FT_STATUS status =
        i2c_transfer::recoverBus(handle, i2c_transfer::transferTiming(channel), &held);
    // Only the general failure is replaced by the finer one in `held`; success and other failures
    // pass through unchanged.
    return status == FT_OTHER_ERROR ? held : status;
}

extern "C" TAVREL_API uint32_t I2C_RecoveryCount(FT_HANDLE handle) {
    if (handle == nullptr) return 0;
    Mid_HandleRecord channel{};
    // An unknown handle gives 0, the same as a channel that never needed recovery.
    return Mid_LookUpHandle(handle, &channel) ? channel.recoveries : 0;
}
