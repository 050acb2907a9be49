/*
 * Finds the driver module that is already in the process and looks up its functions by name. Every
 * lookup goes through driverFunction, which asks driverModule for the one cached handle and gives
 * null for a missing name. The AdapterControl methods go through adapterFunction, which turns that
 * null into an exception, so available() is the check to make before them.
 */
#include "loaded_driver.h"

#include <dlfcn.h>

#include <stdexcept>

namespace bench {
namespace {

constexpr const char* kDriverFile = "libftd2xx.so";

// The static keeps the first answer for the whole process, null included, so the driver must be
// loaded before the first lookup.
void* driverModule() {
    // Already loaded by the library: RTLD_NOLOAD only finds it.
    static void* const module = dlopen(kDriverFile, RTLD_NOW | RTLD_NOLOAD);
    return module;
}

// Function must match the exported function's real signature, because the cast cannot check it.
template <typename Function>
Function adapterFunction(const char* name) {
    void* address = driverFunction(name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the loaded driver is not the adapter: no ") + name);
    }
    return reinterpret_cast<Function>(address);
}

using TextFunction = const char* (*)();

}  // namespace

std::string loadedDriverPath() {
    // FT_Open: the benchmark programs may wrap FT_Write (usb_counter.h).
    void* open = driverFunction("FT_Open");
    // dladdr maps the function's address back to the file that holds it.
    Dl_info info{};
    if (open == nullptr || dladdr(open, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

void* driverFunction(const char* name) {
    void* module = driverModule();
    return module != nullptr ? dlsym(module, name) : nullptr;
}

bool AdapterControl::available() {
    return driverFunction("vd2xx_modeled_time_ns") != nullptr;
}

// `error` is written when the adapter refuses the scenario; a driver without these functions
// throws instead.
bool AdapterControl::load(const std::string& scenarioJson, std::string* error) const {
    auto loadScenario = adapterFunction<int (*)(const char*)>("vd2xx_load_scenario");
    if (loadScenario(scenarioJson.c_str()) == 0) return true;
    *error = adapterFunction<TextFunction>("vd2xx_last_error")();
    return false;
}

unsigned long long AdapterControl::modeledTimeNs() const {
    // Looked up once; if the lookup throws, the static stays unset and the next call tries again.
    static const auto now = adapterFunction<unsigned long long (*)()>("vd2xx_modeled_time_ns");
    return now();
}

std::string AdapterControl::state() const {
    return adapterFunction<TextFunction>("vd2xx_state")();
}

std::string AdapterControl::callLog() const {
    return adapterFunction<TextFunction>("vd2xx_call_log")();
}

std::string AdapterControl::transcript() const {
    return adapterFunction<TextFunction>("vd2xx_transcript")();
}

void AdapterControl::clearLogs() const {
    static const auto clear = adapterFunction<void (*)()>("vd2xx_clear_logs");
    clear();
}

}  // namespace bench
