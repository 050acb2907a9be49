// Reads the whole of a file that one of the adapter's variables names, without
// letting the file block or exhaust the process that loaded the adapter: only a
// regular file is read (a FIFO, a device, a socket or a folder is refused
// without being waited on), and only up to a size limit.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace vd2xx {

// The largest scenario or state file that is read: far beyond any real one.
constexpr size_t kMaxInputFileSize = size_t{16} * 1024 * 1024;

struct FileProblem {
    bool missing = false;  // there is no such file
    std::string text;      // what is wrong, e.g. "is a FIFO, not a regular file"
};

// The file's bytes, or what is wrong with it.
std::variant<std::string, FileProblem> readBoundedFile(const std::string& path,
                                                       size_t limit = kMaxInputFileSize);

}  // namespace vd2xx
