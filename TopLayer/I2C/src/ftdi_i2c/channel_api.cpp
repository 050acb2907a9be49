// The public channel functions of the I2C layer: counting, information, open,
// close and initialisation. Channel indices count from 0 here and from 1 in
// the channel layer.
#include <cstdint>

#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

FT_STATUS passed(FT_STATUS status) {
    if (status != FT_OK) Infra_DbgPrintStatus(status);
    return status;
}

// Three-phase clocking makes each bit take 1.5 periods, so the engine runs
// 1.5 times faster for the same bus rate. Saturates where 32 bits end.
uint32_t threePhaseRate(uint32_t clockRate) {
    const uint64_t scaled = static_cast<uint64_t>(clockRate) * 3 / 2;
    return scaled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_GetNumChannels(uint32_t* numChannels) {
    if (numChannels == nullptr) return I2C_NullArgument(check_site::kGetNumChannels);
    return passed(FT_GetNumChannels(PROTOCOL_I2C, numChannels));
}

extern "C" TAVREL_API FT_STATUS I2C_GetChannelInfo(uint32_t index, ChannelInfo* chanInfo) {
    if (chanInfo == nullptr) return I2C_NullArgument(check_site::kGetChannelInfo);
    return passed(FT_GetChannelInfo(PROTOCOL_I2C, index + 1, chanInfo));
}

extern "C" TAVREL_API FT_STATUS I2C_OpenChannel(uint32_t index, FT_HANDLE* handle) {
    if (handle == nullptr) return I2C_NullArgument(check_site::kOpenChannel);
    return passed(FT_OpenChannel(PROTOCOL_I2C, index + 1, handle));
}

extern "C" TAVREL_API FT_STATUS I2C_CloseChannel(FT_HANDLE handle) {
    if (handle == nullptr) return I2C_NullArgument(check_site::kCloseChannel);
    return passed(FT_CloseChannel(PROTOCOL_I2C, handle));
}

extern "C" TAVREL_API FT_STATUS I2C_InitChannel(FT_HANDLE handle, ChannelConf* config) {
    if (config == nullptr) return I2C_NullArgument(check_site::kInitChannelConfig);
    if (handle == nullptr) return I2C_NullArgument(check_site::kInitChannelHandle);

    // The record's rate is scaled whenever three-phase clocking is asked for,
    // also on a chip that lacks it (type 4): the channel layer then runs the
    // clock at the rate asked, and no three-phase command is sent.
    const bool threePhaseAsked = (config->options & CONF_NO_3PHASE) == 0;
    if (threePhaseAsked) config->clockRate = threePhaseRate(config->clockRate);

    // Until this initialisation has completed, the handle counts as not
    // initialised and clocking without three-phase clocking. A handle that
    // cannot be recorded is not initialised at all.
    FT_STATUS status = Mid_RecordInitialisation(handle, 0, false, false);
    if (status != FT_OK) return passed(status);
    uint32_t deviceType = 0;
    status = Mid_InitChannelOfType(PROTOCOL_I2C, handle, config->clockRate, config->latencyTimer,
                                   config->options, &deviceType);
    const bool threePhase = threePhaseAsked && Mid_HasThreePhaseClocking(deviceType);
    if (status == FT_OK && threePhase) {
        const uint8_t command = MPSSE_3PHASE_ON;
        uint32_t written = 0;
        status = FT_Channel_Write(PROTOCOL_I2C, handle, 1, &command, &written);
    }
    // The handle is known by now: recording what the initialisation left
    // takes no room.
    Mid_RecordInitialisation(handle, deviceType, status == FT_OK, status == FT_OK && threePhase);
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
