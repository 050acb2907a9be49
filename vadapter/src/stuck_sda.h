// A fault of the bus itself: something holds SDA low for good.
#pragma once

#include "bus_device.h"

namespace vd2xx {

class StuckSda : public BusDevice {
  public:
    bool pullsSdaLow() const override { return true; }
    nlohmann::json snapshot() const override { return {{"kind", "stuck_sda"}}; }
};

}  // namespace vd2xx
