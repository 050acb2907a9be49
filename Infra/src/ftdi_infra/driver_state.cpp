// Whether the driver is bound, for every public function, and the quiet
// binding of the shared library and the DLL: a host that has no driver keeps
// running, and every function answers I2C_STATUS_NO_DRIVER.
//
// A binding fills a table of its own (Infra_BindDriver) and is published
// whole, under a lock, with a flag that readers take with acquire order: no
// caller ever sees a half-filled table.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "infra.h"

namespace {

std::mutex bindingLock;
std::atomic<bool> driverBound{false};

// Under bindingLock.
bool quietBindingTried = false;
void* quietModule = nullptr;  // the reference the quiet binding holds, or null
char driverError[512] = "";   // why the quiet binding failed

void describeFailure(const DriverBinding& binding) {
    if (binding.module == nullptr) {
        std::snprintf(driverError, sizeof driverError,
                      "the D2XX driver %s cannot be loaded from %s: %s", Infra_DriverFile(),
                      Infra_DriverSearchPlaces(), binding.loadReason);
    } else {
        std::snprintf(driverError, sizeof driverError,
                      "the D2XX driver %s lacks the entry point %s", Infra_DriverFile(),
                      binding.missingEntry);
    }
}

// Under bindingLock.
void publishLocked(const DriverBinding& binding) {
    hdll_d2xx = binding.module;
    varFunctionPtrLst = binding.table;
    driverBound.store(true, std::memory_order_release);
}

// Under bindingLock: one attempt in the life of the process, printing nothing.
void bindQuietlyLocked() {
    if (quietBindingTried || driverBound.load(std::memory_order_relaxed)) return;
    quietBindingTried = true;
    const DriverBinding binding = Infra_BindDriver();
    if (binding.failedAt != nullptr) {
        describeFailure(binding);
        // A driver without all its entry points is of no use: let it go.
        if (binding.module != nullptr) Infra_ReleaseDriverModule(binding.module);
        return;
    }
    quietModule = binding.module;
    publishLocked(binding);
}

}  // namespace

void Infra_PublishDriver(const DriverBinding& binding) {
    const std::lock_guard<std::mutex> lock(bindingLock);
    publishLocked(binding);
}

bool Infra_DriverReady(void) {
    if (driverBound.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> lock(bindingLock);
    bindQuietlyLocked();
    return driverBound.load(std::memory_order_relaxed);
}

void Infra_BindQuietly(void) {
    const std::lock_guard<std::mutex> lock(bindingLock);
    bindQuietlyLocked();
}

void Infra_ReleaseQuietBinding(void) {
    const std::lock_guard<std::mutex> lock(bindingLock);
    if (quietModule == nullptr) return;
    Infra_ReleaseDriverModule(quietModule);
    quietModule = nullptr;
}

extern "C" TAVREL_API const char* I2C_DriverError(void) {
    if (Infra_DriverReady()) return nullptr;
    return driverError;
}
