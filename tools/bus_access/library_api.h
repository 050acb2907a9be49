// The library's functions as a front reaches them: a table of pointers bound
// by name, from a module the front loaded itself (tavrel-i2c loads the shared
// library at run time) or from the library linked into the program. The
// functions that a library may lack (those of newer versions) are left null
// and the bus access does without them.
#pragma once

#include <string>

#include "tavrel_i2c.h"

namespace bus_access {

struct LibraryApi {
    decltype(&I2C_GetNumChannels) GetNumChannels = nullptr;
    decltype(&I2C_GetChannelInfo) GetChannelInfo = nullptr;
    decltype(&I2C_OpenChannel) OpenChannel = nullptr;
    decltype(&I2C_InitChannel) InitChannel = nullptr;
    decltype(&I2C_CloseChannel) CloseChannel = nullptr;
    decltype(&I2C_Transfer) Transfer = nullptr;
    decltype(&I2C_TransferBatch) TransferBatch = nullptr;
    decltype(&I2C_SMBusTransfer) SMBusTransfer = nullptr;
    decltype(&I2C_SMBusBatch) SMBusBatch = nullptr;
    decltype(&I2C_Probe) Probe = nullptr;
    decltype(&I2C_Scan) Scan = nullptr;
    decltype(&I2C_StatusName) StatusName = nullptr;
    decltype(&I2C_StatusText) StatusText = nullptr;
    decltype(&I2C_StatusErrno) StatusErrno = nullptr;
    decltype(&I2C_DriverError) DriverError = nullptr;
    decltype(&FT_WriteGPIO) WriteGPIO = nullptr;
    decltype(&FT_ReadGPIO) ReadGPIO = nullptr;

    // Optional: null where the library does not have them.
    FT_STATUS (*SetStretchLimit)(FT_HANDLE handle, uint32_t microseconds) = nullptr;
    FT_STATUS (*RecoverBus)(FT_HANDLE handle) = nullptr;
    uint32_t (*RecoveryCount)(FT_HANDLE handle) = nullptr;
    FT_STATUS (*GetFirstBus)(uint32_t* firstBus) = nullptr;
    FT_STATUS (*BusChannel)(uint32_t bus, uint32_t* index) = nullptr;
    FT_STATUS (*FindBus)(const char* name, uint32_t* bus) = nullptr;
};

// Finds a function by name: the front's loader (dlsym, GetProcAddress).
using SymbolLookup = void* (*)(void* context, const char* name);

// Binds every function through `lookup`. False, with a sentence naming the
// first function that is missing, when a required one is.
bool bind_library(LibraryApi& api, SymbolLookup lookup, void* context, std::string& error);

// Binds the library that the program links (tavrel_bus_access_linked, which
// links the shared library): every function of this header's version.
bool bind_linked_library(LibraryApi& api, std::string& error);

}  // namespace bus_access
