// What the running process holds: resident memory and open file descriptors.
#pragma once

#include <cstddef>
#include <optional>

namespace soak {

// Resident memory of this process in bytes (the working set on Windows).
size_t residentBytes();

// Open file descriptors of this process; none where the system has no
// /proc/self/fd to count them in.
std::optional<size_t> openDescriptors();

}  // namespace soak
