// The timing minimums of the I2C bus, checked on the modeled clock when a
// scenario asks for it ("check_timing": true): SCL low and high, set-up of a
// repeated start, hold of a start, set-up of a stop, bus free between a stop
// and the next start, and data set-up before SCL rises. The figures are
// those of the bus mode that the engine's bit rate falls in: standard mode
// up to 100 kHz, fast mode up to 400 kHz, fast mode plus up to 1 MHz (and
// its figures, with a warning, above). Each kind of violation is reported
// once per transaction (start to stop), as a warning with the time measured.
#pragma once

#include <cstdint>
#include <optional>

#include "bus_device.h"

namespace vd2xx {

class TimingCheck {
  public:
    explicit TimingCheck(BusContext context) : context_(context) {}

    void enable() { enabled_ = true; }
    bool enabled() const { return enabled_; }

    // The time one bit takes at the engine's clock settings (three-phase
    // clocking included): it chooses the bus mode.
    void setBitTime(Time bitTime) { bitTime_ = bitTime; }

    // A line has just changed to `high`, at the current modeled time.
    void sclChanged(bool high);
    void sdaChanged(bool high, bool sclHigh);

  private:
    enum Kind : unsigned {
        SclLow,
        SclHigh,
        StartSetUp,
        StartHold,
        StopSetUp,
        BusFree,
        DataSetUp,
        kKinds
    };
    struct Mode {
        const char* name;
        uint32_t minimumNs[kKinds];
    };

    const Mode& mode() const;
    void check(Kind kind, Time measured);
    void beginTransaction();

    BusContext context_;
    bool enabled_ = false;
    Time bitTime_ = 0;
    bool busy_ = false;      // between a start and a stop
    unsigned reported_ = 0;  // kinds already reported in this transaction
    bool rateReported_ = false;
    std::optional<Time> sclRoseAt_, sclFellAt_, stopAt_;
    Time startAt_ = 0;
    bool startInThisHigh_ = false;              // a start came after SCL last rose
    std::optional<Time> sdaChangedWhileLowAt_;  // since SCL last fell
};

}  // namespace vd2xx
