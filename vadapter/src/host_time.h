// The real time that passes on the host between driver calls, for a
// scenario that lets it count on the modeled clock ("host_time": "wall"):
// a host's sleep between two calls (the wait after a power-up, the pause of
// acknowledge polling) then lasts as long on the bus as it did on the host.
// A call's own work is not counted: what the call costs is modeled.
#pragma once

#include <chrono>

#include "modeled_time.h"

namespace vd2xx {

class HostTime {
  public:
    // Whether wall time counts; the mark starts now.
    void follow(bool wall) {
        wall_ = wall;
        mark();
    }
    // Where the host's own time starts again: the end of a call.
    void mark() {
        if (wall_) mark_ = std::chrono::steady_clock::now();
    }
    // The host's time since the mark, on the modeled clock's scale (0 unless
    // wall time counts); the mark moves to now.
    Time sinceMark() {
        if (!wall_) return 0;
        const auto now = std::chrono::steady_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark_).count();
        mark_ = now;
        return ns > 0 ? static_cast<Time>(ns) * kUnitsPerMicrosecond / 1000 : 0;
    }

  private:
    bool wall_ = false;
    std::chrono::steady_clock::time_point mark_{};
};

}  // namespace vd2xx
