// The bus clock of every channel that I2C_InitChannel has initialised: what a
// checked transaction needs to time its conditions and to size its USB round
// trips. No fixed limit; guarded by one lock, so that threads with channels
// of their own can initialise, transfer and close at the same time.
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "i2c.h"

namespace {

struct Entry {
    FT_HANDLE handle;
    I2C_BusClock clock;
};

std::mutex recordLock;
std::vector<Entry> entries;

std::vector<Entry>::iterator find(FT_HANDLE handle) {
    return std::find_if(entries.begin(), entries.end(),
                        [handle](const Entry& entry) { return entry.handle == handle; });
}

}  // namespace

FT_STATUS I2C_RecordBusClock(FT_HANDLE handle, const I2C_BusClock& clock) {
    const std::lock_guard<std::mutex> lock(recordLock);
    const auto known = find(handle);
    if (known != entries.end()) {
        known->clock = clock;
        return FT_OK;
    }
    try {
        entries.push_back({handle, clock});
    } catch (const std::bad_alloc&) {
        return FT_INSUFFICIENT_RESOURCES;
    }
    return FT_OK;
}

void I2C_ForgetBusClock(FT_HANDLE handle) {
    const std::lock_guard<std::mutex> lock(recordLock);
    const auto known = find(handle);
    if (known != entries.end()) entries.erase(known);
}

bool I2C_LookUpBusClock(FT_HANDLE handle, I2C_BusClock* clock) {
    const std::lock_guard<std::mutex> lock(recordLock);
    const auto known = find(handle);
    if (known == entries.end()) return false;
    *clock = known->clock;
    return true;
}
