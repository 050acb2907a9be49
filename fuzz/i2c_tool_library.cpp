// Link-time stand-in for tools/tavrel-i2c/library.cpp in the cli target:
// the library is compiled into the target with the fuzzer's instrumentation,
// so its functions are bound directly instead of loaded. The library loads
// the fuzz driver itself, as it loads the D2XX driver.
#include "library.h"

namespace tool {

bool load_library(Library& library, std::string& /*error*/) {
    library.GetNumChannels = I2C_GetNumChannels;
    library.GetChannelInfo = I2C_GetChannelInfo;
    library.OpenChannel = I2C_OpenChannel;
    library.InitChannel = I2C_InitChannel;
    library.CloseChannel = I2C_CloseChannel;
    library.WriteGPIO = FT_WriteGPIO;
    library.ReadGPIO = FT_ReadGPIO;
    library.Transfer = I2C_Transfer;
    library.Probe = I2C_Probe;
    library.Scan = I2C_Scan;
    library.SMBusTransfer = I2C_SMBusTransfer;
    library.SMBusBatch = I2C_SMBusBatch;
    library.RecoverBus = I2C_RecoverBus;
    library.GetFirstBus = I2C_GetFirstBus;
    library.BusChannel = I2C_BusChannel;
    library.FindBus = I2C_FindBus;
    library.StatusName = I2C_StatusName;
    library.StatusText = I2C_StatusText;
    library.DriverError = I2C_DriverError;
    std::string unused;
    return bus_access::bind_linked_library(library.api, unused);
}

}  // namespace tool
