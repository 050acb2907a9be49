/*
 * Takes both measurements afresh from the system on each call, through the Windows API or else
 * from /proc, and keeps no state.
 */
#include "process_usage.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: psapi.h builds on its types.
#include <psapi.h>
#else
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

namespace soak {

#if defined(_WIN32)

size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // A failed query gives 0, not an error.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

std::optional<size_t> openDescriptors() {
    return std::nullopt;
}

#else

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t totalPages = 0, residentPages = 0;
    statm >> totalPages >> residentPages;
    // statm counts in pages: 1000 resident pages of 4096 bytes give 4096000, and an unreadable
    // file gives 0.
    return residentPages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::optional<size_t> openDescriptors() {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) return std::nullopt;
    size_t count = 0;
    // The descriptor through which the iterator reads the directory is counted too, equally in
    // each call, so differences between samples hold.
    for (const auto& entry : entries) {
        (void)entry;
        ++count;
    }
    return count;
}

#endif

}  // namespace soak
