// The adapter's modeled clock. Every USB transfer, engine command and clock
// bit advances it by what it costs on real hardware; device timing (the
// sensor's command window) and every trace timestamp come from it, never
// from the wall clock, so runs are deterministic whatever the host's speed.
#pragma once

#include <cstdint>

namespace vd2xx {

// One unit is a quarter of a 60 MHz master-clock cycle (1/240 MHz, about
// 4.17 ns): fine enough that the steps of one bit never share a timestamp.
using Time = uint64_t;

constexpr Time kUnitsPerSecond = 240'000'000;
constexpr Time kUnitsPerMicrosecond = 240;
constexpr Time kUnitsPerMillisecond = 240'000;
constexpr Time kMasterTick60MHz = 4;   // one cycle of the 60 MHz master clock
constexpr Time kMasterTick12MHz = 20;  // one cycle of the 12 MHz master clock (type 4)
constexpr Time kFullSpeedFrame = kUnitsPerMillisecond;             // 1 ms
constexpr Time kHighSpeedMicroframe = 125 * kUnitsPerMicrosecond;  // 125 us

// No time at all: a change that never comes.
constexpr Time kNever = UINT64_MAX;

constexpr Time fromMilliseconds(uint64_t ms) {
    return ms * kUnitsPerMillisecond;
}
constexpr Time fromMicroseconds(uint64_t us) {
    return us * kUnitsPerMicrosecond;
}
// Nanoseconds rounded up to whole units, so that a time of its own stays one.
constexpr Time fromNanoseconds(uint64_t ns) {
    return (ns * 6 + 24) / 25;
}
constexpr uint64_t toMicroseconds(Time t) {
    return t / kUnitsPerMicrosecond;
}
// Nanoseconds, rounded down; distinct units stay distinct (a unit is > 4 ns).
constexpr uint64_t toNanoseconds(Time t) {
    return t * 25 / 6;
}

class Clock {
  public:
    Time now() const { return now_; }
    void advance(Time by) { now_ += by; }
    void advanceTo(Time t) {
        if (t > now_) now_ = t;
    }
    void restart() { now_ = 0; }

  private:
    Time now_ = 0;
};

}  // namespace vd2xx
