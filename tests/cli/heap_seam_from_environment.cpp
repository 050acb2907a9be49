// Linked only into a test build of the tool, never into the shipped one: arms
// the library's heap fault seam from the environment before main runs, and at
// process exit writes what the heap was asked for.
//
//   TAVREL_FAIL_ALLOCATION=n   the nth allocation of the run fails (1 = the first)
//   TAVREL_HEAP_COUNTS=file    at exit: "<allocations asked for> <blocks not given back>"
#include <cstdio>
#include <cstdlib>

#include "infra.h"

namespace {

void writeHeapCounts() {
    const char* path = std::getenv("TAVREL_HEAP_COUNTS");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%u %u\n", Infra_AllocationCount(), Infra_BlocksInUse());
        std::fclose(file);
    }
}

// The driver binding's own start-up takes nothing from this heap, so the
// order of static initialisation does not matter here. The counts are
// written after main returns and after the failure report's exit() alike.
struct HeapSeamFromEnvironment {
    HeapSeamFromEnvironment() {
        if (const char* nth = std::getenv("TAVREL_FAIL_ALLOCATION")) {
            Infra_FailNthAllocation(static_cast<unsigned>(std::strtoul(nth, nullptr, 10)));
        }
        std::atexit(writeHeapCounts);
    }
} heapSeam;

}  // namespace
