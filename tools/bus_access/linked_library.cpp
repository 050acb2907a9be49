// The library linked into the program: every function taken by address, so
// that the link keeps the library and the table is complete.
#include "library_api.h"

namespace bus_access {

bool bind_linked_library(LibraryApi& api, std::string& error) {
    api.GetNumChannels = &I2C_GetNumChannels;
    api.GetChannelInfo = &I2C_GetChannelInfo;
    api.OpenChannel = &I2C_OpenChannel;
    api.InitChannel = &I2C_InitChannel;
    api.CloseChannel = &I2C_CloseChannel;
    api.Transfer = &I2C_Transfer;
    api.TransferBatch = &I2C_TransferBatch;
    api.SMBusTransfer = &I2C_SMBusTransfer;
    api.SMBusBatch = &I2C_SMBusBatch;
    api.Probe = &I2C_Probe;
    api.Scan = &I2C_Scan;
    api.StatusName = &I2C_StatusName;
    api.StatusText = &I2C_StatusText;
    api.StatusErrno = &I2C_StatusErrno;
    api.DriverError = &I2C_DriverError;
    api.WriteGPIO = &FT_WriteGPIO;
    api.ReadGPIO = &FT_ReadGPIO;
    api.SetStretchLimit = &I2C_SetStretchLimit;
    api.RecoverBus = &I2C_RecoverBus;
    api.RecoveryCount = &I2C_RecoveryCount;
    api.GetFirstBus = &I2C_GetFirstBus;
    api.BusChannel = &I2C_BusChannel;
    api.FindBus = &I2C_FindBus;
    error.clear();
    return true;
}

}  // namespace bus_access
