// The library's heap buffers, with a fault-injection point for tests.
#include <cstdlib>

#include "infra.h"

namespace {
unsigned allocationsUntilFailure = 0;  // 0: no failure planned
unsigned allocationCount = 0;
}  // namespace

void* Infra_Malloc(size_t size) {
    ++allocationCount;
    if (allocationsUntilFailure != 0 && --allocationsUntilFailure == 0) return nullptr;
    return std::malloc(size);
}

void Infra_Free(void* block) {
    std::free(block);
}

void Infra_FailNthAllocation(unsigned nth) {
    allocationsUntilFailure = nth;
}

unsigned Infra_AllocationCount(void) {
    return allocationCount;
}
