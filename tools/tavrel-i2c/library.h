// The library, loaded at run time. It binds the driver as it is loaded and,
// when the driver is missing or lacks an entry point, goes on without it and
// says why (I2C_DriverError). The function types come from the public header.
#pragma once

#include <string>

#include "library_api.h"
#include "tavrel_i2c.h"

namespace tool {

struct Library {
    decltype(&I2C_GetNumChannels) GetNumChannels = nullptr;
    decltype(&I2C_GetChannelInfo) GetChannelInfo = nullptr;
    decltype(&I2C_OpenChannel) OpenChannel = nullptr;
    decltype(&I2C_InitChannel) InitChannel = nullptr;
    decltype(&I2C_CloseChannel) CloseChannel = nullptr;
    decltype(&FT_WriteGPIO) WriteGPIO = nullptr;
    decltype(&FT_ReadGPIO) ReadGPIO = nullptr;
    decltype(&I2C_Transfer) Transfer = nullptr;
    decltype(&I2C_Probe) Probe = nullptr;
    decltype(&I2C_Scan) Scan = nullptr;
    decltype(&I2C_SMBusTransfer) SMBusTransfer = nullptr;
    decltype(&I2C_SMBusBatch) SMBusBatch = nullptr;
    decltype(&I2C_RecoverBus) RecoverBus = nullptr;
    decltype(&I2C_GetFirstBus) GetFirstBus = nullptr;
    decltype(&I2C_BusChannel) BusChannel = nullptr;
    decltype(&I2C_FindBus) FindBus = nullptr;
    decltype(&I2C_StatusName) StatusName = nullptr;
    decltype(&I2C_StatusText) StatusText = nullptr;
    decltype(&I2C_DriverError) DriverError = nullptr;
    // The same module's functions as the bus access takes them.
    bus_access::LibraryApi api;
};

// Loads the library. False with a message for standard error when it cannot
// be loaded or lacks a function, or when it has no driver (the library's own
// sentence, naming the driver's file or the entry point it lacks).
bool load_library(Library& library, std::string& error);

}  // namespace tool
