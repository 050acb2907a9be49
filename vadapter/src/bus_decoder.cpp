/*
 * Follows a transaction through three phases: a start leads to Address, the ninth clock of the
 * address byte to Data, and a stop back to Idle. SDA is sampled on each SCL rise; eight rises make
 * a byte and the ninth its answer, at which point the event is written.
 */
#include "bus_decoder.h"

#include "hex.h"

namespace vd2xx {
namespace {}  // namespace

void BusDecoder::event(const std::string& text) const {
    context_.transcript.event(context_.device, context_.now(), text);
}

// A start or stop normally follows a completed byte: at most the one SCL
// rise that belongs to the condition itself has been counted since.
void BusDecoder::checkInterruption(const char* condition) {
    if (phase_ == Phase::Data && read_ && masterAcknowledgedRead_) {
        context_.warning(std::string("the master acknowledged the last byte read (") +
                         hexByte(lastRead_) + ") and then sent a " + condition);
    } else if (phase_ != Phase::Idle && bits_ >= 2) {
        context_.warning(std::string(condition) + " condition inside a byte (after " +
                         std::to_string(bits_) + " bits)");
    }
}

void BusDecoder::onStart() {
    checkInterruption("start");
    // Asked before the phase changes: a start with no stop before it is a restart.
    event(phase_ == Phase::Idle ? "start" : "restart");
    phase_ = Phase::Address;
    bits_ = 0;
    byte_ = 0;
    masterAcknowledgedRead_ = false;
}

void BusDecoder::onStop() {
    if (phase_ != Phase::Idle) checkInterruption("stop");
    event("stop");
    phase_ = Phase::Idle;
    // `byte_` may keep stray bits, because clocks are ignored while idle and onStart() clears it.
    bits_ = 0;
    masterAcknowledgedRead_ = false;
}

void BusDecoder::onSclRise(bool sda) {
    if (phase_ == Phase::Idle) return;  // clocks outside a transaction carry nothing
    ++bits_;
    if (bits_ <= 8) {
        // The highest bit comes first: 0x91 on the wire is address 0x48 with the read bit set.
        byte_ = static_cast<uint8_t>(byte_ << 1 | (sda ? 1 : 0));
        return;
    }
    const char* answer = sda ? "NACK" : "ACK";
    if (phase_ == Phase::Address) {
        read_ = (byte_ & 1) != 0;
        event("addr " + hexByte(static_cast<uint8_t>(byte_ >> 1)) + (read_ ? " R " : " W ") +
              answer);
        phase_ = Phase::Data;
    } else if (read_) {
        event("read " + hexByte(byte_) + " " + answer);
        masterAcknowledgedRead_ = !sda;
        lastRead_ = byte_;
    } else {
        event("write " + hexByte(byte_) + " " + answer);
    }
    bits_ = 0;
    byte_ = 0;
}

}  // namespace vd2xx
