// The command-mode sensor. Powered while its power pin (an upper pin of the
// chip) is an output driving high. At power-up it takes its address from its
// non-volatile memory and opens its command window. A write of A0 00 00
// inside the window puts it into command mode; there 5C 00 NN stores NN as
// the address for the next power-up and 80 00 00 leaves command mode. A read
// in command mode returns the response to the last command (0x81 success,
// 0x82 failure, 0x80 when no fresh response is ready); every command-mode
// byte begins with the bits 10. Outside command mode a read returns
// measurement data whose first byte has the status bits 00 (fresh) or 01
// (stale); an address-only write requests a measurement.
#pragma once

#include <string>
#include <vector>

#include "i2c_target.h"
#include "nv_store.h"
#include "scenario.h"

namespace vd2xx {

class Sensor : public I2cTarget {
  public:
    static constexpr uint8_t kResponseSuccess = 0x81;
    static constexpr uint8_t kResponseFailure = 0x82;
    static constexpr uint8_t kResponseNotReady = 0x80;
    static constexpr Time kShortWindow = 100 * kUnitsPerMicrosecond;
    static constexpr Time kMeasurementTime = 40 * kUnitsPerMillisecond;

    Sensor(const BusDeviceConfig& config, BusContext context, NvStore& store, std::string key);

    void onUpperPins(uint8_t drivenHigh) override;
    nlohmann::json snapshot() const override;
    nlohmann::json carried() const override;
    bool carryOver(const nlohmann::json& saved) override;

  protected:
    bool present() const override;
    uint8_t address() const override { return activeAddress_; }
    void transactionStarted(bool read) override;
    void transactionEnded(bool read) override;
    bool byteWritten(uint8_t value) override;
    uint8_t byteToRead() override;

  private:
    void powerUp();
    void powerDown();
    void command(const std::vector<uint8_t>& bytes);
    void respond(uint8_t response);
    uint8_t measurementByte(unsigned index);
    bool windowOpen() const;
    std::string name() const;

    BusDeviceConfig config_;
    BusContext context_;
    NvStore& store_;
    std::string key_;

    uint8_t storedAddress_;
    uint8_t activeAddress_;
    bool powered_ = false;
    Time windowEnd_ = 0;
    bool windowPassed_ = false;  // carried over from another process: long closed
    bool commandMode_ = false;
    uint8_t response_ = kResponseNotReady;
    bool responseFresh_ = false;
    std::vector<uint8_t> written_;
    unsigned readIndex_ = 0;
    bool measurementPending_ = false;
    Time measurementReadyAt_ = 0;
    bool measurementFresh_ = false;
};

}  // namespace vd2xx
