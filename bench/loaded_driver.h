// The driver module that the library's binding loaded (found by the driver's
// file name through LD_LIBRARY_PATH): where it lives, and the functions that
// only the virtual adapter exports.
#pragma once

#include <string>

namespace bench {

// The path of the loaded driver module, or "" when none is loaded.
std::string loadedDriverPath();

// A function of the loaded driver module, or null when it has none of that name.
void* driverFunction(const char* name);

// The virtual adapter's control interface, looked up in the loaded module.
// Each returns false (with a message in `error`) when the loaded driver is
// not the adapter or the adapter refuses.
struct AdapterControl {
    bool load(const std::string& scenarioJson, std::string* error) const;
    unsigned long long modeledTimeNs() const;
    std::string state() const;
    std::string callLog() const;
    std::string transcript() const;
    void clearLogs() const;

    static bool available();
};

}  // namespace bench
