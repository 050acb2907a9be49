/*
 * Sends each appended line to an open file, to a bounded queue in memory, or to both, with bytes_
 * tracking the queue's total length.
 */
#include "line_log.h"

namespace vd2xx {

bool LineLog::openFile(const std::string& path) {
    closeFile();
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "wb");  // binary: "\n" on every platform
    return file_ != nullptr;
}

void LineLog::closeFile() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void LineLog::append(const std::string& line) {
    if (file_ != nullptr) {
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    if (!keepInMemory_) return;
    lines_.push_back(line + '\n');
    bytes_ += lines_.back().size();
    // Old lines leave whole, one at a time; stopping at one line keeps the newest even when it
    // alone exceeds the window.
    while (bytes_ > kMemoryWindow && lines_.size() > 1) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
}

std::string LineLog::text() const {
    std::string out;
    out.reserve(bytes_);
    for (const auto& line : lines_)
        out += line;
    return out;
}

void LineLog::clearMemory() {
    lines_.clear();
    bytes_ = 0;
}

}  // namespace vd2xx
