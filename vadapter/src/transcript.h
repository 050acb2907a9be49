// The decoded bus transcript: one event per line, "<modeled time in
// microseconds> <event>". On device n > 0 the time reads "<time>@<n>", so
// that two buses in one scenario stay apart while the event text, after the
// first space, stays the same.
#pragma once

#include <string>

#include "line_log.h"
#include "modeled_time.h"

namespace vd2xx {

class Transcript {
  public:
    bool openFile(const std::string& path) { return log_.openFile(path); }
    void closeFile() { log_.closeFile(); }

    void event(unsigned device, Time at, const std::string& text);
    void warning(unsigned device, Time at, const std::string& text) {
        event(device, at, "warning " + text);
    }
    void note(unsigned device, Time at, const std::string& text) {
        event(device, at, "note " + text);
    }

    std::string text() const { return log_.text(); }
    void clearMemory() { log_.clearMemory(); }
    void keepInMemory(bool keep) { log_.keepInMemory(keep); }

  private:
    LineLog log_;
};

}  // namespace vd2xx
