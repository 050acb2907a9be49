/*
 * Fills a table of library functions by looking each one up by name through a callback, so the
 * code does not depend on how the library was loaded. Optional entries are looked up first and may
 * end up null, which callers must test before use. Required entries follow in a chain that stops
 * at the first missing name and reports it.
 */
#include "library_api.h"

namespace bus_access {
namespace {

// Function is deduced from the table's field, so the cast takes its signature from there. The
// lookup gives an untyped address, and nothing checks that the name and the field belong together:
// each pair must be kept right by hand.
template <typename Function>
bool bind(SymbolLookup lookup, void* context, const char* name, Function& function,
          std::string& error) {
    function = reinterpret_cast<Function>(lookup(context, name));
    if (function != nullptr) return true;
    error = std::string("the library lacks the function ") + name;
    return false;
}

// Writes null for a missing name, which also clears a pointer left from an earlier binding.
template <typename Function>
void bind_optional(SymbolLookup lookup, void* context, const char* name, Function& function) {
    function = reinterpret_cast<Function>(lookup(context, name));
}

}  // namespace

bool bind_library(LibraryApi& api, SymbolLookup lookup, void* context, std::string& error) {
    bind_optional(lookup, context, "I2C_SetStretchLimit", api.SetStretchLimit);
    bind_optional(lookup, context, "I2C_RecoverBus", api.RecoverBus);
    bind_optional(lookup, context, "I2C_RecoveryCount", api.RecoveryCount);
    bind_optional(lookup, context, "I2C_GetFirstBus", api.GetFirstBus);
    bind_optional(lookup, context, "I2C_BusChannel", api.BusChannel);
    bind_optional(lookup, context, "I2C_FindBus", api.FindBus);
    // && stops at the first failure, so `error` names one function and the later fields keep what
    // they had. A table from a failed binding is therefore incomplete and must not be used.
    return bind(lookup, context, "I2C_GetNumChannels", api.GetNumChannels, error) &&
           bind(lookup, context, "I2C_GetChannelInfo", api.GetChannelInfo, error) &&
           bind(lookup, context, "I2C_OpenChannel", api.OpenChannel, error) &&
           bind(lookup, context, "I2C_InitChannel", api.InitChannel, error) &&
           bind(lookup, context, "I2C_CloseChannel", api.CloseChannel, error) &&
           bind(lookup, context, "I2C_Transfer", api.Transfer, error) &&
           bind(lookup, context, "I2C_TransferBatch", api.TransferBatch, error) &&
           bind(lookup, context, "I2C_SMBusTransfer", api.SMBusTransfer, error) &&
           bind(lookup, context, "I2C_SMBusBatch", api.SMBusBatch, error) &&
           bind(lookup, context, "I2C_Probe", api.Probe, error) &&
           bind(lookup, context, "I2C_Scan", api.Scan, error) &&
           bind(lookup, context, "I2C_StatusName", api.StatusName, error) &&
           bind(lookup, context, "I2C_StatusText", api.StatusText, error) &&
           bind(lookup, context, "I2C_StatusErrno", api.StatusErrno, error) &&
           bind(lookup, context, "I2C_DriverError", api.DriverError, error) &&
           bind(lookup, context, "FT_WriteGPIO", api.WriteGPIO, error) &&
           bind(lookup, context, "FT_ReadGPIO", api.ReadGPIO, error);
}

}  // namespace bus_access
