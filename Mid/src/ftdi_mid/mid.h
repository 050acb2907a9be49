// The MPSSE channel layer: channel enumeration, raw I/O, device control,
// initialisation, clock and upper-pin GPIO. Every driver call goes through
// varFunctionPtrLst.
#pragma once

#include <cstdint>

#include "channel_limits.h"
#include "chip_profile.h"
#include "handle_record.h"
#include "tavrel_i2c.h"

// Enumeration, open, close and raw I/O. Channel indices count from 1.
FT_STATUS FT_GetNumChannels(uint32_t protocol, uint32_t* numChannels);
FT_STATUS FT_GetChannelInfo(uint32_t protocol, uint32_t index, ChannelInfo* chanInfo);
FT_STATUS FT_OpenChannel(uint32_t protocol, uint32_t index, FT_HANDLE* handle);
FT_STATUS FT_CloseChannel(uint32_t protocol, FT_HANDLE handle);
FT_STATUS FT_Channel_Read(uint32_t protocol, FT_HANDLE handle, uint32_t size, uint8_t* buffer,
                          uint32_t* transferred);
FT_STATUS FT_Channel_Write(uint32_t protocol, FT_HANDLE handle, uint32_t size,
                           const uint8_t* buffer, uint32_t* transferred);
bool Mid_CheckMPSSEAvailable(ChannelInfo record);

// After a driver call on `handle` failed with `status`: while a bus service
// learns of unplugging on the handle (Mid_LearnUnplugging), the chip is
// looked for in a fresh device list; gone, the handle's record notes it and
// I2C_STATUS_UNPLUGGED comes back. Otherwise `status`, and no driver call.
FT_STATUS Mid_AfterDriverFailure(FT_HANDLE handle, FT_STATUS status);

// Device control.
FT_STATUS Mid_ResetDevice(FT_HANDLE handle);
FT_STATUS Mid_PurgeDevice(FT_HANDLE handle);
// The receive queue alone: what the chip answered and the host has not read.
// The transmit side is left alone, so that bytes on their way to the engine
// still reach it.
FT_STATUS Mid_PurgeReceive(FT_HANDLE handle);
// The bytes waiting in the receive queue (the driver's count; no USB transfer).
FT_STATUS Mid_ReceiveQueueLength(FT_HANDLE handle, uint32_t* waiting);
// Ends whatever command the engine waits inside (MPSSE mode off and on
// again), then sets up again what the initialisation and the last upper-pin
// write left: the clock, three-phase clocking, drive-only-zero, and the upper
// pins, and adaptive clocking on a stretching channel; the I2C lines are
// released. For a channel that I2C_InitChannel set up.
FT_STATUS Mid_RestartEngine(FT_HANDLE handle);
FT_STATUS Mid_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize);
FT_STATUS Mid_SetDeviceSpecialChar(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                                   uint8_t errorChar, uint8_t errorEnable);
FT_STATUS Mid_SetDeviceTimeOut(FT_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout);
FT_STATUS Mid_SetLatencyTimer(FT_HANDLE handle, uint8_t ms);
FT_STATUS Mid_ResetMPSSE(FT_HANDLE handle);
FT_STATUS Mid_EnableMPSSEIn(FT_HANDLE handle);
FT_STATUS Mid_SetGPIOLow(FT_HANDLE handle, uint8_t value, uint8_t direction);
FT_STATUS Mid_SetDeviceLoopbackState(FT_HANDLE handle, uint8_t state);
FT_STATUS Mid_GetFtDeviceType(FT_HANDLE handle, uint32_t* deviceType);
FT_STATUS Mid_EmptyDeviceInputBuff(FT_HANDLE handle);
FT_STATUS Mid_SendReceiveCmdFromMPSSE(FT_HANDLE handle, uint8_t resend, uint8_t opcode,
                                      uint8_t* echoSeen);
FT_STATUS Mid_SyncMPSSE(FT_HANDLE handle);

// Initialisation and clock.
FT_STATUS FT_InitChannel(uint32_t protocol, FT_HANDLE handle, uint32_t engineRate, uint32_t latency,
                         uint32_t options);
// Initialises an I2C master for the bus rate `busRate` with three-phase data
// clocking unless CONF_NO_3PHASE is set (and the chip has it): the set-up of
// FT_InitChannel at the engine rate that clocking needs, then MPSSE_3PHASE_ON
// where it is in effect. `engineRate` receives that engine rate before the
// channel is touched, also when the call fails. The handle's record shows the
// initialisation from its start: not initialised and without three-phase
// clocking until it has completed (FT_INSUFFICIENT_RESOURCES, with nothing
// sent, when the handle cannot be recorded), then the chip type, the clock and
// the clocking it left.
FT_STATUS Mid_InitI2CMaster(FT_HANDLE handle, uint32_t busRate, uint32_t latency, uint32_t options,
                            uint32_t* engineRate);
// Sets the engine's clock to `clockRate` and records the rate it programmed
// for the handle: FT_INVALID_PARAMETER, with nothing sent, for a rate the
// chip's divisor cannot reach.
FT_STATUS Mid_SetClock(FT_HANDLE handle, uint32_t deviceType, uint32_t clockRate);

// FT_WriteGPIO and FT_ReadGPIO are public (tavrel_i2c.h).
