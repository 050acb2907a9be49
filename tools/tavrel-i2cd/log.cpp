/*
 * Builds the whole line first, then holds one shared mutex just for the write and flush.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

namespace i2cd {

void log_line(const std::string& text) {
    static std::mutex lock;
    const std::string line = "tavrel-i2cd: " + text + "\n";
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace i2cd
