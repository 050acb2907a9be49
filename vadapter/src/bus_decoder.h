// Decodes the bus lines into the transcript's events, as a logic analyser's
// protocol decoder would: start, restart, stop, the address byte with its
// direction and answer, data bytes with their answers. It also flags start
// and stop conditions that break into a byte, and a master that acknowledges
// the last byte of a read before it sends a start or stop (the device then
// still drives the next byte's first bit).
#pragma once

#include <cstdint>

#include "bus_device.h"

namespace vd2xx {

class BusDecoder {
  public:
    explicit BusDecoder(BusContext context) : context_(context) {}

    void onStart();
    void onStop();
    void onSclRise(bool sda);

    // True while a device is expected to be sending the next byte of a read
    // because the master acknowledged the byte before it.
    bool deviceSendsUnrequestedByte() const {
        return phase_ == Phase::Data && read_ && masterAcknowledgedRead_;
    }

  private:
    enum class Phase { Idle, Address, Data };

    void checkInterruption(const char* condition);
    void event(const std::string& text) const;

    BusContext context_;
    Phase phase_ = Phase::Idle;
    unsigned bits_ = 0;
    uint8_t byte_ = 0;
    bool read_ = false;
    bool masterAcknowledgedRead_ = false;
    uint8_t lastRead_ = 0;
};

}  // namespace vd2xx
