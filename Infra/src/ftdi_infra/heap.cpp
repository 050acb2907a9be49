// The library's heap buffers, with a fault-injection point for tests.
//
// The counters are atomic: threads that each use a channel of their own
// allocate at the same time. A planned failure is taken by exactly one
// allocation, whichever thread makes it.
#include <atomic>
#include <cstdlib>

#include "infra.h"

namespace {
std::atomic<unsigned> allocationsUntilFailure{0};  // 0: no failure planned
std::atomic<unsigned> allocationCount{0};
std::atomic<unsigned> blocksInUse{0};

// Counts one allocation down towards a planned failure; true for the one
// that is to fail.
bool plannedToFail() {
    unsigned left = allocationsUntilFailure.load();
    while (left != 0) {
        if (allocationsUntilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}
}  // namespace

void* Infra_Malloc(size_t size) {
    ++allocationCount;
    if (plannedToFail()) return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr) ++blocksInUse;
    return block;
}

void Infra_Free(void* block) {
    if (block != nullptr) --blocksInUse;
    std::free(block);
}

void Infra_FailNthAllocation(unsigned nth) {
    allocationsUntilFailure = nth;
}

unsigned Infra_AllocationCount(void) {
    return allocationCount;
}

unsigned Infra_BlocksInUse(void) {
    return blocksInUse;
}
