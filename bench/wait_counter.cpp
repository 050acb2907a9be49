#include "wait_counter.h"

#include <cerrno>
#include <ctime>

namespace {

bench::WaitCount counted;

uint64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

namespace bench {

WaitCount waitsSoFar() {
    return counted;
}

}  // namespace bench

// Takes the place of the C library's nanosleep for every module of the
// process (the library's included); sleeps the same way.
extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (request != nullptr) {
        ++counted.calls;
        counted.nanoseconds += static_cast<uint64_t>(request->tv_sec) * 1000000000u +
                               static_cast<uint64_t>(request->tv_nsec);
    }
    const uint64_t cpuBefore = threadCpuNanoseconds();
    const int error = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
    counted.cpuNanoseconds += threadCpuNanoseconds() - cpuBefore;
    if (error == 0) return 0;
    errno = error;
    return -1;
}
