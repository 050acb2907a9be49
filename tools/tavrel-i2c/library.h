// The library, loaded at run time: its load-time binding ends the process
// when the driver is missing, so the tool first makes sure that the driver
// loads and has its entry points, and only then loads the library. The
// function types come from the public header.
#pragma once

#include <string>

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
    decltype(&I2C_StatusName) StatusName = nullptr;
};

// Checks the driver, then loads the library. False with a message for
// standard error when either cannot be loaded or lacks a function.
bool load_library(Library& library, std::string& error);

}  // namespace tool
