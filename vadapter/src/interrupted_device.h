// A device left in the middle of a byte it sends (its master reset or
// stopped mid-transfer): it holds SDA low, waiting for the clock pulses of
// the bits it has left, and lets go after the last of them has fallen (once
// its data valid time has passed after that edge).
#pragma once

#include "bus_device.h"

namespace vd2xx {

class InterruptedDevice : public BusDevice {
  public:
    InterruptedDevice(unsigned bitsLeft, Time dataValid, const Clock& clock)
        : bitsLeft_(bitsLeft), dataValid_(dataValid), clock_(clock) {}

    bool pullsSdaLow() const override { return holding_; }
    void onSclRise(bool /*sda*/) override { rose_ = true; }
    void onSclFall() override {
        if (!rose_ || bitsLeft_ == 0) return;
        rose_ = false;
        if (--bitsLeft_ > 0) return;
        if (dataValid_ == 0) {
            holding_ = false;
        } else {
            releaseAt_ = clock_.now() + dataValid_;
        }
    }
    Time nextChange() const override { return releaseAt_; }
    void onTime(Time /*now*/) override {
        holding_ = false;
        releaseAt_ = kNever;
    }
    nlohmann::json snapshot() const override {
        return {{"kind", "interrupted"}, {"bits_left", bitsLeft_}, {"pulls_sda", holding_}};
    }

  private:
    unsigned bitsLeft_;
    Time dataValid_;
    const Clock& clock_;
    bool holding_ = true;
    bool rose_ = false;  // SCL rose since the last pulse counted
    Time releaseAt_ = kNever;
};

}  // namespace vd2xx
