// The I2C layer's internal functions: bus conditions, byte primitives and
// fast transfers. The public I2C_ functions are declared in tavrel_i2c.h.
#pragma once

#include <cstdint>

#include "tavrel_i2c.h"

// Source path that the layer's argument-check messages print.
constexpr const char* I2C_SOURCE_PATH = "../../TopLayer/I2C/src/ftdi_i2c";

// Reports a null argument with the line of its check; the caller returns the status.
FT_STATUS I2C_NullArgument(int line, const char* function);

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

// What the library knows of each open handle's clocking: whether three-phase
// data clocking is in effect there. I2C_InitChannel records it,
// I2C_OpenChannel and I2C_CloseChannel forget it; a handle with no record
// (never initialised here, or beyond the table's I2C_CLOCKING_SLOTS handles
// without three-phase clocking) counts as clocking in three phases. Safe while
// several threads each use their own handles.
constexpr unsigned I2C_CLOCKING_SLOTS = 32;
void I2C_RecordClocking(FT_HANDLE handle, bool threePhase);
void I2C_ForgetClocking(FT_HANDLE handle);
bool I2C_ThreePhaseInEffect(FT_HANDLE handle);

// The bus clock of a channel that I2C_InitChannel initialised: recorded when
// an initialisation completes, forgotten when another begins and at open and
// close. Checked transactions (I2C_Transfer) take their timing from it, and a
// handle without a record is not initialised for them.
struct I2C_BusClock {
    uint32_t deviceType;  // the chip's type code
    uint32_t busRate;     // the bus clock asked for, in Hz (the chip runs at least as fast)
    bool threePhase;      // three-phase data clocking in effect
};
FT_STATUS I2C_RecordBusClock(FT_HANDLE handle, const I2C_BusClock& clock);  // no room: 5
void I2C_ForgetBusClock(FT_HANDLE handle);
bool I2C_LookUpBusClock(FT_HANDLE handle, I2C_BusClock* clock);  // false: not recorded

// Placeholders; nothing calls them.
FT_STATUS I2C_SaveChannelConfig(void);
FT_STATUS I2C_GetChannelConfig(void);
