// Which open handles run without three-phase data clocking, so that the
// master's acknowledge bit can change its data on the falling clock edge there.
//
// A fixed table of atomic slots, each holding a handle or null: no heap, no
// lock, and safe while several threads each use handles of their own (a slot
// is claimed by one compare-and-swap, and a thread only ever writes its own
// handles into the table). A handle that is not in the table is taken to run
// with three-phase clocking, the treatment of every handle that the library
// has not initialised; when the table is full a handle stays out of it and
// gets that treatment too, so no call ever fails because of the table.
#include <array>
#include <atomic>

#include "i2c.h"

namespace {

std::array<std::atomic<FT_HANDLE>, I2C_CLOCKING_SLOTS> withoutThreePhase{};

bool listed(FT_HANDLE handle) {
    for (const auto& slot : withoutThreePhase) {
        if (slot.load() == handle) return true;
    }
    return false;
}

void list(FT_HANDLE handle) {
    if (listed(handle)) return;
    for (auto& slot : withoutThreePhase) {
        FT_HANDLE empty = nullptr;
        if (slot.compare_exchange_strong(empty, handle)) return;
    }
}

}  // namespace

void I2C_RecordClocking(FT_HANDLE handle, bool threePhase) {
    if (handle == nullptr) return;
    if (threePhase) {
        I2C_ForgetClocking(handle);
    } else {
        list(handle);
    }
}

void I2C_ForgetClocking(FT_HANDLE handle) {
    if (handle == nullptr) return;
    for (auto& slot : withoutThreePhase) {
        FT_HANDLE expected = handle;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

bool I2C_ThreePhaseInEffect(FT_HANDLE handle) {
    return handle == nullptr || !listed(handle);
}
