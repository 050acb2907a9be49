// A log written to a file, when a path is given, line by line and flushed at
// once, so that a process that ends by exit() leaves a complete file; and,
// when asked for (for the control interface), kept in memory as a window of
// its latest lines, so that a process that runs for hours does not grow
// without bound.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <string>

#include "vd2xx_control.h"

namespace vd2xx {

class LineLog {
  public:
    // Bytes of the latest lines that memory keeps (the file keeps every line).
    static constexpr size_t kMemoryWindow = VD2XX_MEMORY_WINDOW_BYTES;

    LineLog() = default;
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;
    ~LineLog() { closeFile(); }

    // Starts the file afresh; an empty path means memory only. False when the
    // file cannot be created.
    bool openFile(const std::string& path);
    void closeFile();

    void append(const std::string& line);

    // Whether lines go into memory as well; off until asked for, so that a
    // process that never looks at the texts keeps nothing.
    void keepInMemory(bool keep) { keepInMemory_ = keep; }

    // Whether a line appended now goes anywhere.
    bool wanted() const { return file_ != nullptr || keepInMemory_; }

    // The latest whole lines, each ending in "\n", at most kMemoryWindow bytes
    // together; the newest line is always there, however long.
    std::string text() const;
    void clearMemory();

  private:
    std::deque<std::string> lines_;  // each with its "\n"
    size_t bytes_ = 0;               // their total length
    bool keepInMemory_ = false;
    std::FILE* file_ = nullptr;
};

}  // namespace vd2xx
