/*
 * Fills the Library table with function pointers found at run time. load_library() runs
 * check_driver() first and goes on to the library's candidate paths only if the driver loads with
 * every listed entry point; bind() then looks up one function at a time. Each step reports trouble
 * as text for the caller to print, and the first failure ends the sequence.
 */
#include "library.h"

#include "platform.h"

#if !defined(TAVREL_LIBRARY_FILE) || !defined(TAVREL_INSTALL_LIBDIR)
#error \
    "TAVREL_LIBRARY_FILE, TAVREL_INSTALL_LIBDIR: the library's file name and folder, from the build"
#endif

namespace tool {
namespace {

// The driver's entry points that the library binds at load time.
constexpr const char* kDriverEntryPoints[] = {
    "FT_GetLibraryVersion",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoList",
    "FT_Open",
    "FT_Close",
    "FT_ResetDevice",
    "FT_Purge",
    "FT_SetUSBParameters",
    "FT_SetChars",
    "FT_SetTimeouts",
    "FT_SetLatencyTimer",
    "FT_SetBitMode",
    "FT_GetQueueStatus",
    "FT_Read",
    "FT_Write",
    "FT_GetDeviceInfo",
};

// Returns an empty string when the driver is usable, otherwise a message naming what failed to
// load or the first entry point not found.
std::string check_driver() {
    std::string reason;
    void* driver = load_module(driver_file(), reason);
    if (driver == nullptr)
        return std::string("the D2XX driver ") + driver_file() + " cannot be loaded from " +
               driver_search_places() + ": " + reason;
    for (const char* name : kDriverEntryPoints) {
        if (find_symbol(driver, name) == nullptr)
            return std::string("the D2XX driver ") + driver_file() + " lacks the entry point " +
                   name;
    }
    // The driver stays loaded: the library takes its own reference to the same module.
    return "";
}

// Function is deduced from the table's field, so the cast takes its type from the public header;
// only the name is checked at run time.
template <typename Function>
bool bind(void* module, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(find_symbol(module, name));
    if (function != nullptr) return true;
    error = std::string("the library ") + TAVREL_LIBRARY_FILE + " lacks the function " + name;
    return false;
}

}  // namespace

// The table may be used only after a true result, since a failure can leave it partly filled.
bool load_library(Library& library, std::string& error) {
    error = check_driver();
    if (!error.empty()) return false;
    std::string reason;
    void* module = nullptr;
    // Candidates are tried in order and the first that loads wins, so their order sets the
    // precedence.
    for (const std::string& candidate :
         library_candidates(TAVREL_LIBRARY_FILE, TAVREL_INSTALL_LIBDIR)) {
        module = load_module(candidate.c_str(), reason);
        if (module != nullptr) break;
    }
    if (module == nullptr) {
        error = std::string("the library ") + TAVREL_LIBRARY_FILE + " cannot be loaded: " + reason;
        return false;
    }
    // The chain stops at the first missing function, so the error names that one. The module
    // handle is not kept and nothing here unloads it, so the pointers stay valid after the return.
    return bind(module, "I2C_GetNumChannels", library.GetNumChannels, error) &&
           bind(module, "I2C_GetChannelInfo", library.GetChannelInfo, error) &&
           bind(module, "I2C_OpenChannel", library.OpenChannel, error) &&
           bind(module, "I2C_InitChannel", library.InitChannel, error) &&
           bind(module, "I2C_CloseChannel", library.CloseChannel, error) &&
           bind(module, "FT_WriteGPIO", library.WriteGPIO, error) &&
           bind(module, "FT_ReadGPIO", library.ReadGPIO, error) &&
           bind(module, "I2C_Transfer", library.Transfer, error) &&
           bind(module, "I2C_StatusName", library.StatusName, error);
}

}  // namespace tool
