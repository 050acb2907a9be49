// The library linked into the program: the functions that every version has
// are taken by address (so the link keeps the library), the newer ones are
// looked up by name, and are null where the library lacks them.
#include <dlfcn.h>

#include "library_api.h"

namespace bus_access {
namespace {

template <typename Function>
void optional(const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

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
    optional("I2C_SetStretchLimit", api.SetStretchLimit);
    optional("I2C_RecoverBus", api.RecoverBus);
    optional("I2C_RecoveryCount", api.RecoveryCount);
    optional("I2C_GetFirstBus", api.GetFirstBus);
    optional("I2C_BusChannel", api.BusChannel);
    optional("I2C_FindBus", api.FindBus);
    error.clear();
    return true;
}

}  // namespace bus_access
