// The I2C layer's internal functions: bus conditions, byte primitives and
// fast transfers. The public I2C_ functions are declared in tavrel_i2c.h.
#pragma once

#include <cstdint>

#include "check_sites.h"
#include "tavrel_i2c.h"

// The highest 7-bit device address.
constexpr uint32_t MAX_DEVICE_ADDRESS = 127;

// Reports a null argument at its check site; the caller returns the status.
FT_STATUS I2C_NullArgument(const CheckSite& site);

// Bus conditions and byte primitives.
FT_STATUS I2C_Start(FT_HANDLE handle);
FT_STATUS I2C_Stop(FT_HANDLE handle);
FT_STATUS I2C_Write8bitsAndGetAck(FT_HANDLE handle, uint8_t value, uint8_t* nack);
FT_STATUS I2C_Read8bitsAndGiveAck(FT_HANDLE handle, uint8_t* received, uint8_t giveAck);
FT_STATUS I2C_WriteDeviceAddress(FT_HANDLE handle, uint32_t address, uint8_t isRead, uint8_t tenBit,
                                 uint8_t* nack);

// Fast transfers: a whole transaction in one USB write.
FT_STATUS I2C_FastWrite(FT_HANDLE handle, uint32_t address, uint32_t length, const uint8_t* data,
                        uint8_t* ackBuffer, uint32_t* transferred, uint32_t transferOptions);
FT_STATUS I2C_FastRead(FT_HANDLE handle, uint32_t address, uint32_t length, uint8_t* data,
                       uint8_t* ackBuffer, uint32_t* transferred, uint32_t transferOptions);

// Whether three-phase data clocking is in effect on `handle`, as the
// channel layer's per-handle record says. A handle the library does not
// know, or has opened and not initialised since, counts as clocking in three
// phases; after an initialisation that failed it counts as clocking without.
bool I2C_ThreePhaseInEffect(FT_HANDLE handle);

// Placeholders; nothing calls them.
FT_STATUS I2C_SaveChannelConfig(void);
FT_STATUS I2C_GetChannelConfig(void);
