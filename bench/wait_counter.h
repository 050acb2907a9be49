// Counts the library's fixed waits. The library waits with nanosleep(); the
// benchmark programs define nanosleep themselves, ahead of the C library in
// the loader's search, count each wait, sleep as asked and note the thread
// CPU time that the sleep itself took (the kernel's work to sleep and wake).
// A benchmark reads the counts around its loop, so the waits are reported
// beside the CPU time instead of hiding in the wall time, and the sleeps'
// own CPU can be told apart from the library's.
#pragma once

#include <cstdint>

namespace bench {

struct WaitCount {
    uint64_t calls = 0;
    uint64_t nanoseconds = 0;     // asked for
    uint64_t cpuNanoseconds = 0;  // thread CPU time spent inside the sleeps
};

// The waits since the program started.
WaitCount waitsSoFar();

}  // namespace bench
