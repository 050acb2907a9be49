// A log kept as text in memory (for the control interface) and, when a path
// is given, written to a file line by line and flushed at once, so that a
// process that ends by exit() leaves a complete file.
#pragma once

#include <cstdio>
#include <string>

namespace vd2xx {

class LineLog {
  public:
    LineLog() = default;
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;
    ~LineLog() { closeFile(); }

    // Starts the file afresh; an empty path means memory only. False when the
    // file cannot be created.
    bool openFile(const std::string& path);
    void closeFile();

    void append(const std::string& line);
    const std::string& text() const { return text_; }
    void clearMemory() { text_.clear(); }

  private:
    std::string text_;
    std::FILE* file_ = nullptr;
};

}  // namespace vd2xx
