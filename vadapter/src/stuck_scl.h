// A fault of the bus itself: something holds SCL low for good.
#pragma once

#include "bus_device.h"

namespace vd2xx {

class StuckScl : public BusDevice {
  public:
    bool pullsSdaLow() const override { return false; }
    bool pullsSclLow() const override { return true; }
    nlohmann::json snapshot() const override { return {{"kind", "stuck_scl"}}; }
};

}  // namespace vd2xx
