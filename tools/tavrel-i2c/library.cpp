#include "library.h"

#include "platform.h"

#if !defined(TAVREL_LIBRARY_FILE) || !defined(TAVREL_INSTALL_LIBDIR)
#error \
    "TAVREL_LIBRARY_FILE, TAVREL_INSTALL_LIBDIR: the library's file name and folder, from the build"
#endif

namespace tool {
namespace {

// Function is deduced from the table's field, so the cast takes its type from the public header;
// only the name is checked at run time.
template <typename Function>
bool bind(void* module, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(find_symbol(module, name));
    if (function != nullptr) return true;
    error = std::string("the library ") + TAVREL_LIBRARY_FILE + " lacks the function " + name;
    return false;
}

bool bind_access(void* module, bus_access::LibraryApi& api, std::string& error) {
    std::string missing;
    if (bus_access::bind_library(
            api, [](void* context, const char* name) { return find_symbol(context, name); }, module,
            missing)) {
        return true;
    }
    error = std::string("the library ") + TAVREL_LIBRARY_FILE + ": " + missing;
    return false;
}

// The library binds the driver as it is loaded and says here why it could not.
bool driver_bound(const Library& library, std::string& error) {
    const char* why = library.DriverError();
    if (why == nullptr) return true;
    error = why;
    return false;
}

}  // namespace

bool load_library(Library& library, std::string& error) {
    std::string reason;
    void* module = nullptr;
    for (const std::string& candidate :
         library_candidates(TAVREL_LIBRARY_FILE, TAVREL_INSTALL_LIBDIR)) {
        module = load_module(candidate.c_str(), reason);
        if (module != nullptr) break;
    }
    if (module == nullptr) {
        error = std::string("the library ") + TAVREL_LIBRARY_FILE + " cannot be loaded: " + reason;
        return false;
    }
    return bind(module, "I2C_GetNumChannels", library.GetNumChannels, error) &&
           bind(module, "I2C_GetChannelInfo", library.GetChannelInfo, error) &&
           bind(module, "I2C_OpenChannel", library.OpenChannel, error) &&
           bind(module, "I2C_InitChannel", library.InitChannel, error) &&
           bind(module, "I2C_CloseChannel", library.CloseChannel, error) &&
           bind(module, "FT_WriteGPIO", library.WriteGPIO, error) &&
           bind(module, "FT_ReadGPIO", library.ReadGPIO, error) &&
           bind(module, "I2C_Transfer", library.Transfer, error) &&
           bind(module, "I2C_Probe", library.Probe, error) &&
           bind(module, "I2C_Scan", library.Scan, error) &&
           bind(module, "I2C_SMBusTransfer", library.SMBusTransfer, error) &&
           bind(module, "I2C_SMBusBatch", library.SMBusBatch, error) &&
           bind(module, "I2C_RecoverBus", library.RecoverBus, error) &&
           bind(module, "I2C_GetFirstBus", library.GetFirstBus, error) &&
           bind(module, "I2C_BusChannel", library.BusChannel, error) &&
           bind(module, "I2C_FindBus", library.FindBus, error) &&
           bind(module, "I2C_StatusName", library.StatusName, error) &&
           bind(module, "I2C_StatusText", library.StatusText, error) &&
           bind(module, "I2C_DriverError", library.DriverError, error) &&
           bind_access(module, library.api, error) && driver_bound(library, error);
}

}  // namespace tool
