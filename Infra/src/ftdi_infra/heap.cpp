// The library's heap buffers, with a fault-injection point for tests.
#include <cstdlib>

#include "infra.h"

namespace {
unsigned allocationsUntilFailure = 0;  // 0: no failure planned
unsigned allocationCount = 0;
unsigned blocksInUse = 0;
}  // namespace

void* Infra_Malloc(size_t size) {
    ++allocationCount;
    if (allocationsUntilFailure != 0 && --allocationsUntilFailure == 0) return nullptr;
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
