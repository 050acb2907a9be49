// One channel's I2C bus: open-drain SCL and SDA with pull-ups, driven by the
// chip's low pins 0 to 2 and by the devices on it. The bus applies the
// chip's drive in the order a real bus settles, hands every line change to
// the devices and the decoder, and flags contention.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "bus_decoder.h"
#include "bus_device.h"
#include "timing_check.h"
#include "vcd_writer.h"

namespace vd2xx {

// How the chip drives a line: not at all (input, or a drive-only-zero pin at
// 1), low, or high (a push-pull output at 1).
enum class Drive : uint8_t { Released, Low, High };

class Bus {
  public:
    // How long after an SCL edge a device changes SDA: one master-clock cycle.
    static constexpr Time kDeviceHoldTime = kMasterTick60MHz;

    explicit Bus(BusContext context);

    void attach(std::unique_ptr<BusDevice> device);
    void setVcd(VcdWriter* vcd) { vcd_ = vcd; }
    // Checks the timing minimums of the bus mode from here on.
    void enableTimingCheck() { timing_.enable(); }
    // The time one bit takes at the engine's clock settings.
    void setBitTime(Time bitTime) { timing_.setBitTime(bitTime); }

    // The chip's new drive of SCL and SDA. When both lines move they settle
    // as on a bus with proper setup and hold: a falling SCL falls before SDA
    // changes, a rising SCL rises after SDA has changed, so data changes
    // while SCL is low; an SDA change with SCL high is a start or stop.
    void driveMaster(Drive scl, Drive sda);

    // The chip's upper pins: their levels (traced) and the pins that are
    // outputs actively driving high (which can power a device).
    void setUpperPins(uint8_t levels, uint8_t drivenHigh);

    // The earliest time at which a device changes its drive by itself.
    Time nextChange() const;
    // Advances the modeled clock to `until`, letting each device make the
    // changes that come due on the way, at their times.
    void runUntil(Time until);

    bool scl() const { return scl_; }
    bool sda() const { return sda_; }
    uint8_t upperLevels() const { return upperLevels_; }
    WireLevels wireLevels() const;

    nlohmann::json snapshot() const;

    size_t deviceCount() const { return devices_.size(); }
    BusDevice& device(size_t index) { return *devices_[index]; }
    const BusDevice& device(size_t index) const { return *devices_[index]; }
    // The state of an earlier process taken back: the chip's drive, the
    // upper pins' levels and the lines' levels, set without an event (the
    // devices have taken back their own state before).
    void carryOver(Drive scl, Drive sda, uint8_t upperLevels, bool sclLevel, bool sdaLevel);

  private:
    bool anyDevicePullsSda() const;
    bool anyDevicePullsScl() const;
    bool anyDeviceStretches() const;
    void settle();
    void checkContention();

    BusContext context_;
    BusDecoder decoder_;
    TimingCheck timing_;
    std::vector<std::unique_ptr<BusDevice>> devices_;
    VcdWriter* vcd_ = nullptr;
    Drive masterScl_ = Drive::Released;
    Drive masterSda_ = Drive::Released;
    bool scl_ = true;
    bool sda_ = true;
    bool masterPulledSdaAtLastChange_ = false;
    bool contention_ = false;
    bool sclContention_ = false;
    bool pulseLost_ = false;  // reported for the stretch that holds SCL now
    // The device whose own timed change is being settled: it does not take
    // its own SDA change for a start or a stop.
    size_t changer_ = SIZE_MAX;
    uint8_t upperLevels_ = 0xFF;
};

}  // namespace vd2xx
