#include "bus.h"

#include <algorithm>
#include <cstdint>

namespace vd2xx {

Bus::Bus(BusContext context) : context_(context), decoder_(context), timing_(context) {}

void Bus::attach(std::unique_ptr<BusDevice> device) {
    devices_.push_back(std::move(device));
    sda_ = !anyDevicePullsSda() && masterSda_ != Drive::Low;
    scl_ = !anyDevicePullsScl() && masterScl_ != Drive::Low;
}

bool Bus::anyDevicePullsScl() const {
    for (const auto& device : devices_) {
        if (device->pullsSclLow()) return true;
    }
    return false;
}

bool Bus::anyDevicePullsSda() const {
    for (const auto& device : devices_) {
        if (device->pullsSdaLow()) return true;
    }
    return false;
}

WireLevels Bus::wireLevels() const {
    WireLevels levels{};
    levels[static_cast<unsigned>(Wire::Scl)] = scl_;
    levels[static_cast<unsigned>(Wire::Sda)] = sda_;
    for (unsigned pin = 0; pin < 8; ++pin) {
        levels[static_cast<unsigned>(Wire::Upper0) + pin] = (upperLevels_ >> pin & 1) != 0;
    }
    return levels;
}

Time Bus::nextChange() const {
    Time next = kNever;
    for (const auto& device : devices_)
        next = std::min(next, device->nextChange());
    return next;
}

void Bus::runUntil(Time until) {
    for (Time next = nextChange(); next <= until; next = nextChange()) {
        context_.clock.advanceTo(next);
        for (size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i]->nextChange() > context_.now()) continue;
            changer_ = i;
            devices_[i]->onTime(context_.now());
            settle();
            changer_ = SIZE_MAX;
        }
    }
    context_.clock.advanceTo(until);
}

bool Bus::anyDeviceStretches() const {
    for (const auto& device : devices_) {
        if (device->stretchesScl()) return true;
    }
    return false;
}

void Bus::driveMaster(Drive scl, Drive sda) {
    // A clock pulse that the chip gives while a device stretches SCL never
    // reaches the bus: the devices miss that bit.
    if (scl == Drive::Low && masterScl_ != Drive::Low && !scl_ && !pulseLost_ &&
        anyDeviceStretches()) {
        context_.warning(
            "clock stretching: the chip clocked on while a device held SCL low; the devices "
            "miss the bits clocked meanwhile (the transfer is corrupted)");
        pulseLost_ = true;
    }
    const bool sclFalls = scl_ && scl == Drive::Low;
    if (sclFalls) {
        masterScl_ = scl;
        settle();
        if (sda != masterSda_) {
            context_.clock.advance(1);
            masterSda_ = sda;
            settle();
        }
    } else {
        const bool sclMoves = scl != masterScl_;
        const bool sdaMoves = sda != masterSda_;
        masterSda_ = sda;
        settle();
        if (sclMoves) {
            if (sdaMoves) context_.clock.advance(1);
            masterScl_ = scl;
            settle();
        }
    }
}

// Brings the line levels in line with every drive on them, telling the
// decoder and the devices about each change; a device may answer a change
// by pulling or releasing SDA, which is settled in turn.
void Bus::settle() {
    for (int round = 0; round < 16; ++round) {
        const bool scl = masterScl_ != Drive::Low && !anyDevicePullsScl();
        if (scl != scl_) {
            scl_ = scl;
            if (vcd_ != nullptr) vcd_->change(context_.device, 0, scl_, context_.now());
            timing_.sclChanged(scl_);
            if (scl_) {
                pulseLost_ = false;
                decoder_.onSclRise(sda_);
                for (auto& device : devices_)
                    device->onSclRise(sda_);
            } else {
                for (auto& device : devices_)
                    device->onSclFall();
            }
            continue;
        }
        const bool masterPulls = masterSda_ == Drive::Low;
        const bool sda = !masterPulls && !anyDevicePullsSda();
        if (sda != sda_) {
            const bool byDevice = masterPulls == masterPulledSdaAtLastChange_;
            if (byDevice && scl_) context_.warning("a device changed SDA while SCL was high");
            // A device answers an edge after its hold time, never at the
            // same instant.
            if (byDevice) context_.clock.advance(kDeviceHoldTime);
            masterPulledSdaAtLastChange_ = masterPulls;
            sda_ = sda;
            if (vcd_ != nullptr) vcd_->change(context_.device, 1, sda_, context_.now());
            timing_.sdaChanged(sda_, scl_);
            if (scl_) {
                if (sda_) {
                    decoder_.onStop();
                    for (size_t i = 0; i < devices_.size(); ++i)
                        if (i != changer_) devices_[i]->onStop();
                } else {
                    decoder_.onStart();
                    for (size_t i = 0; i < devices_.size(); ++i)
                        if (i != changer_) devices_[i]->onStart();
                }
            }
            continue;
        }
        masterPulledSdaAtLastChange_ = masterPulls;
        break;
    }
    checkContention();
}

void Bus::checkContention() {
    const bool contention = masterSda_ == Drive::High && anyDevicePullsSda();
    if (contention && !contention_) {
        std::string text = "contention on SDA: the chip drives it high while a device pulls it low";
        if (decoder_.deviceSendsUnrequestedByte()) {
            text += " (the device sends the next byte: the master acknowledged the last one)";
        }
        context_.warning(text);
    }
    contention_ = contention;
    // Against a line held low every clock pulse would be an episode: one
    // lasts until the chip lets go of SCL.
    if (masterScl_ == Drive::High && anyDevicePullsScl() && !sclContention_) {
        context_.warning("contention on SCL: the chip drives it high while a device pulls it low");
        sclContention_ = true;
    }
    if (masterScl_ == Drive::Released || !anyDevicePullsScl()) sclContention_ = false;
}

void Bus::setUpperPins(uint8_t levels, uint8_t drivenHigh) {
    // The changed pins as a mask: GCC 12.2 at -O2 and above miscompiles the
    // comparison of two bools that were each taken from a bit of a byte.
    const unsigned changed = static_cast<unsigned>(upperLevels_ ^ levels);
    for (unsigned pin = 0; pin < 8; ++pin) {
        if ((changed >> pin & 1) == 0) continue;
        const bool after = (levels >> pin & 1) != 0;
        context_.transcript.event(context_.device, context_.now(),
                                  "upper" + std::to_string(pin) + (after ? " high" : " low"));
        if (vcd_ != nullptr) vcd_->change(context_.device, 2 + pin, after, context_.now());
    }
    upperLevels_ = levels;
    for (auto& device : devices_)
        device->onUpperPins(drivenHigh);
    settle();  // a device that lost or gained power may have let go of SDA
}

void Bus::carryOver(Drive scl, Drive sda, uint8_t upperLevels, bool sclLevel, bool sdaLevel) {
    masterScl_ = scl;
    masterSda_ = sda;
    upperLevels_ = upperLevels;
    scl_ = sclLevel;
    sda_ = sdaLevel;
    masterPulledSdaAtLastChange_ = sda == Drive::Low;
    // A contention that lasts was reported in the process that began it.
    contention_ = masterSda_ == Drive::High && anyDevicePullsSda();
    sclContention_ = masterScl_ == Drive::High && anyDevicePullsScl();
}

nlohmann::json Bus::snapshot() const {
    static const char* const names[] = {"released", "low", "high"};
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : devices_)
        devices.push_back(device->snapshot());
    return {{"scl", scl_ ? 1 : 0},
            {"sda", sda_ ? 1 : 0},
            {"chip_drives",
             {{"scl", names[static_cast<int>(masterScl_)]},
              {"sda", names[static_cast<int>(masterSda_)]}}},
            {"devices", devices}};
}

}  // namespace vd2xx
