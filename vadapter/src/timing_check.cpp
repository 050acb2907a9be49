#include "timing_check.h"

#include <string>

namespace vd2xx {
namespace {

// Units per bit at the fastest rate of each mode (240 MHz / rate).
constexpr Time kStandardBit = kUnitsPerSecond / 100'000;
constexpr Time kFastBit = kUnitsPerSecond / 400'000;
constexpr Time kFastPlusBit = kUnitsPerSecond / 1'000'000;

const char* const kKindNames[] = {"SCL low",     "SCL high", "start set-up", "start hold",
                                  "stop set-up", "bus free", "data set-up"};

}  // namespace

// Minimums in ns, in the order of Kind: SCL low, SCL high, set-up of a
// repeated start, hold of a start, set-up of a stop, bus free, data set-up.
const TimingCheck::Mode& TimingCheck::mode() const {
    static const Mode standard{"standard mode", {4700, 4000, 4700, 4000, 4000, 4700, 250}};
    static const Mode fast{"fast mode", {1300, 600, 600, 600, 600, 1300, 100}};
    static const Mode fastPlus{"fast mode plus", {500, 260, 260, 260, 260, 500, 50}};
    if (bitTime_ >= kStandardBit) return standard;
    if (bitTime_ >= kFastBit) return fast;
    return fastPlus;
}

void TimingCheck::check(Kind kind, Time measured) {
    const Mode& current = mode();
    const uint32_t minimum = current.minimumNs[kind];
    // measured * 25 / 6 ns < minimum, without rounding.
    if (measured * 25 >= Time{minimum} * 6 || (reported_ & 1u << kind) != 0) return;
    reported_ |= 1u << kind;
    context_.warning(std::string("timing: ") + kKindNames[kind] + " " +
                     std::to_string(toNanoseconds(measured)) + " ns, " + current.name +
                     " needs at least " + std::to_string(minimum) + " ns");
}

void TimingCheck::beginTransaction() {
    reported_ = 0;
    busy_ = true;
    if (bitTime_ > 0 && bitTime_ < kFastPlusBit && !rateReported_) {
        rateReported_ = true;
        context_.warning("timing: SCL at " + std::to_string(kUnitsPerSecond / 1000 / bitTime_) +
                         " kHz is faster than fast mode plus allows (1000 kHz); checked against "
                         "fast mode plus");
    }
}

void TimingCheck::sclChanged(bool high) {
    if (!enabled_) return;
    const Time now = context_.now();
    if (high) {
        if (busy_ && sclFellAt_) check(SclLow, now - *sclFellAt_);
        if (busy_ && sdaChangedWhileLowAt_) check(DataSetUp, now - *sdaChangedWhileLowAt_);
        sdaChangedWhileLowAt_.reset();
        sclRoseAt_ = now;
        startInThisHigh_ = false;
    } else {
        if (busy_) {
            // A high period that holds a start is judged by the start's hold.
            if (startInThisHigh_) {
                check(StartHold, now - startAt_);
            } else if (sclRoseAt_) {
                check(SclHigh, now - *sclRoseAt_);
            }
        }
        sclFellAt_ = now;
        sdaChangedWhileLowAt_.reset();
    }
}

void TimingCheck::sdaChanged(bool high, bool sclHigh) {
    if (!enabled_) return;
    const Time now = context_.now();
    if (!sclHigh) {
        sdaChangedWhileLowAt_ = now;
        return;
    }
    if (!high) {  // start, or repeated start
        if (busy_) {
            if (sclRoseAt_) check(StartSetUp, now - *sclRoseAt_);
        } else {
            beginTransaction();
            if (stopAt_) check(BusFree, now - *stopAt_);
        }
        startAt_ = now;
        startInThisHigh_ = true;
    } else {  // stop
        if (busy_ && sclRoseAt_) check(StopSetUp, now - *sclRoseAt_);
        busy_ = false;
        stopAt_ = now;
        rateReported_ = false;
    }
}

}  // namespace vd2xx
