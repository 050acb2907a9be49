// The public channel functions of the I2C layer: counting, information, open,
// close and initialisation. Channel indices count from 0 here and from 1 in
// the channel layer.
#include <cstdint>

#include "bus_recovery.h"
#include "handle_lock.h"
#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "transfer_timing.h"

namespace {

FT_STATUS passed(FT_STATUS status) {
    if (status != FT_OK) Infra_DbgPrintStatus(status);
    return status;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_GetNumChannels(uint32_t* numChannels) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (numChannels == nullptr) return I2C_NullArgument(check_site::kGetNumChannels);
    return passed(FT_GetNumChannels(PROTOCOL_I2C, numChannels));
}

extern "C" TAVREL_API FT_STATUS I2C_GetChannelInfo(uint32_t index, ChannelInfo* chanInfo) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (chanInfo == nullptr) return I2C_NullArgument(check_site::kGetChannelInfo);
    return passed(FT_GetChannelInfo(PROTOCOL_I2C, index + 1, chanInfo));
}

extern "C" TAVREL_API FT_STATUS I2C_OpenChannel(uint32_t index, FT_HANDLE* handle) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return I2C_NullArgument(check_site::kOpenChannel);
    return passed(FT_OpenChannel(PROTOCOL_I2C, index + 1, handle));
}

extern "C" TAVREL_API FT_STATUS I2C_CloseChannel(FT_HANDLE handle) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return I2C_NullArgument(check_site::kCloseChannel);
    // Taken so that the handle is not closed in the middle of another
    // thread's exchange; a thread still waiting then finds it closed and
    // fails as any call on a closed handle does.
    const mid::HandleLock lock(handle);
    return passed(FT_CloseChannel(PROTOCOL_I2C, handle));
}

extern "C" TAVREL_API FT_STATUS I2C_InitChannel(FT_HANDLE handle, ChannelConf* config) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (config == nullptr) return I2C_NullArgument(check_site::kInitChannelConfig);
    if (handle == nullptr) return I2C_NullArgument(check_site::kInitChannelHandle);
    // The lock comes with the handle's record: a handle that cannot be
    // recorded cannot be initialised, and nothing is sent to it.
    const mid::HandleLock lock(handle);
    if (!lock.held()) return passed(FT_INSUFFICIENT_RESOURCES);

    // The channel layer sets the clock and the clocking for the bus rate
    // asked. It reports the engine rate into the caller's record before it
    // touches the channel, so the record holds it also when the
    // initialisation fails (without three-phase clocking it is the rate
    // asked, and the record keeps its value).
    FT_STATUS status = Mid_InitI2CMaster(handle, config->clockRate, config->latencyTimer,
                                         config->options, &config->clockRate);
    // A stretching channel begins with its lines read free (a bus left held
    // by a device in the middle of a byte is recovered here): the channel is
    // set up all the same when they cannot be freed, and the status says
    // which line stays low.
    Mid_HandleRecord channel{};
    if (status == FT_OK && Mid_LookUpHandle(handle, &channel) && channel.stretching) {
        FT_STATUS held = FT_OTHER_ERROR;
        status = i2c_transfer::prepareBus(handle, i2c_transfer::transferTiming(channel), &held);
        if (status == FT_OTHER_ERROR) status = held;
    }
    return passed(status);
}

bool I2C_ThreePhaseInEffect(FT_HANDLE handle) {
    Mid_HandleRecord record;
    return !Mid_LookUpHandle(handle, &record) || record.threePhase;
}

FT_STATUS I2C_NullArgument(const CheckSite& site) {
    Infra_PrintNullExpression(site);
    return FT_INVALID_PARAMETER;
}

FT_STATUS I2C_SaveChannelConfig(void) {
    return FT_OK;
}

FT_STATUS I2C_GetChannelConfig(void) {
    return FT_OK;
}
