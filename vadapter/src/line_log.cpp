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
    text_ += line;
    text_ += '\n';
    if (file_ != nullptr) {
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
}

}  // namespace vd2xx
