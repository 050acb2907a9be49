#include "channel.h"

#include <algorithm>
#include <cstring>

#include "eeprom.h"
#include "interrupted_device.h"
#include "register_device.h"
#include "sensor.h"
#include "smbus_device.h"
#include "stuck_scl.h"
#include "stuck_sda.h"

namespace vd2xx {
namespace {

// A text field of the driver's record: NUL-terminated unless the text fills
// the whole field, as the driver leaves a 16-character serial number.
void copyText(char* destination, size_t size, const std::string& text) {
    // Zeroing first pads a short text and ends it with a NUL; a longer text is cut at `size`.
    std::memset(destination, 0, size);
    std::memcpy(destination, text.data(), std::min(text.size(), size));
}

}  // namespace

Channel::Channel(unsigned position, const DeviceConfig& config, Clock& clock,
                 Transcript& transcript, NvStore& store, Handle handle)
    : position_(position),
      config_(config),
      chip_(ChipProfile::of(config)),
      context_{clock, transcript, position},
      bus_(context_),
      engine_(chip_, EngineWiring{config.sclOnPin7, config.sclDiode}, bus_, context_, *this),
      handle_(handle) {
    for (size_t i = 0; i < config.bus.size(); ++i) {
        const BusDeviceConfig& device = config.bus[i];
        const auto target = [&](std::unique_ptr<I2cTarget> attached) {
            attached->setTiming(
                {device.stretch, device.stretchEveryBit, device.dataValid.value_or(0)}, clock);
            bus_.attach(std::move(attached));
        };
        switch (device.kind) {
            case BusDeviceKind::Sensor:
                target(std::make_unique<Sensor>(device, context_, store, deviceKey(i)));
                break;
            case BusDeviceKind::Register:
                target(std::make_unique<RegisterDevice>(device));
                break;
            case BusDeviceKind::Eeprom:
                target(std::make_unique<Eeprom>(device, context_, store, deviceKey(i)));
                break;
            case BusDeviceKind::Smbus:
                target(std::make_unique<SmbusDevice>(device, context_));
                break;
            case BusDeviceKind::Interrupted:
                bus_.attach(std::make_unique<InterruptedDevice>(
                    device.bitsLeft, device.dataValid.value_or(0), clock));
                break;
            case BusDeviceKind::StuckScl:
                bus_.attach(std::make_unique<StuckScl>());
                break;
            case BusDeviceKind::StuckSda:
                bus_.attach(std::make_unique<StuckSda>());
                break;
        }
    }
}

// A bus device's key in the state file: the channel's serial number and the
// device's position on the bus.
std::string Channel::deviceKey(size_t index) const {
    return config_.serial + "/bus" + std::to_string(index);
}

void Channel::carry(nlohmann::json& channels, nlohmann::json& transactions) const {
    channels[config_.serial] = engine_.carried();
    for (size_t i = 0; i < bus_.deviceCount(); ++i) {
        nlohmann::json saved = bus_.device(i).carried();
        if (!saved.is_null()) transactions[deviceKey(i)] = std::move(saved);
    }
}

// The devices first, so that the bus then knows who pulls the lines.
void Channel::carryOver(const NvStore& store) {
    for (size_t i = 0; i < bus_.deviceCount(); ++i) {
        if (const nlohmann::json* saved = store.carried("transactions", deviceKey(i))) {
            bus_.device(i).carryOver(*saved);
        }
    }
    if (const nlohmann::json* saved = store.carried("channels", config_.serial)) {
        engine_.carryOver(*saved);
    }
}

void Channel::unplug() {
    if (unplugged_) return;
    unplugged_ = true;
    engine_.leave();  // every pin undriven: a device powered from a pin loses its power
    received_.clear();
    chipBuffer_.clear();
    context_.note("the chip was unplugged");
}

DeviceRecord Channel::record() const {
    DeviceRecord record{};
    // The driver cannot read the details of a device that another process has
    // open: only the open flag comes back, every other field empty.
    if ((config_.flags & kFlagOpen) != 0) {
        record.Flags = kFlagOpen;
        return record;
    }
    record.Flags = config_.flags | (open_ ? kFlagOpen : 0);
    record.Type = config_.type;
    record.ID = config_.id;
    // Nor does it return the location of a device that is open, whoever has it open.
    record.LocId = open_ ? 0 : config_.locid;
    copyText(record.SerialNumber, sizeof record.SerialNumber, config_.serial);
    copyText(record.Description, sizeof record.Description, config_.description);
    record.ftHandle = open_ ? handle() : nullptr;
    return record;
}

void Channel::usbTransfer() {
    passTime(context_.clock.now() + chip_.usbFrame);
    deliverIfLatencyExpired();
}

// Time passes on the bus as the host waits: a device lets go of SCL, and an
// engine that waited for it goes on.
void Channel::passTime(Time until) {
    for (Time next = bus_.nextChange(); next <= until; next = bus_.nextChange()) {
        bus_.runUntil(next);
        engine_.wake();
    }
    context_.clock.advanceTo(until);
}

Status Channel::open(Handle* handle) {
    // Open here already, or (flag bit 0 in the scenario) by another process.
    if (open_ || (config_.flags & kFlagOpen) != 0) return kDeviceNotOpened;
    usbTransfer();
    open_ = true;
    // Zero makes read() treat the wait as unlimited until setTimeouts() is called.
    settings_.readTimeoutMs = settings_.writeTimeoutMs = 0;
    received_.clear();
    *handle = this->handle();
    return kOk;
}

Status Channel::close() {
    // A chip that is gone takes no transfer: the handle is only given back.
    if (!unplugged_) usbTransfer();
    open_ = false;
    received_.clear();
    return kOk;
}

// Empties both receive buffers and the bit mode, but keeps the timeouts, latency, transfer sizes
// and special characters.
Status Channel::resetDevice() {
    usbTransfer();
    engine_.leave();
    received_.clear();
    chipBuffer_.clear();
    settings_.bitMask = settings_.bitMode = 0;
    return kOk;
}

Status Channel::purge(uint32_t mask) {
    usbTransfer();
    if ((mask & 1) != 0) {
        received_.clear();
        chipBuffer_.clear();
    }
    engine_.purged(mask);
    // The transmit bit empties the host's transmit queue only. Whether the
    // engine also forgets a command that still waits for its parameters is
    // not documented, so it keeps it, as the least a program may assume:
    // only mode 0 or a device reset ends such a command.
    return kOk;
}

Status Channel::setUsbParameters(uint32_t inSize, uint32_t outSize) {
    usbTransfer();
    settings_.inTransferSize = inSize;
    settings_.outTransferSize = outSize;
    return kOk;
}

Status Channel::setChars(uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                         uint8_t errorEnable) {
    usbTransfer();
    settings_.eventChar = eventChar;
    settings_.eventEnable = eventEnable;
    settings_.errorChar = errorChar;
    settings_.errorEnable = errorEnable;
    return kOk;
}

// Unlike the other setters this makes no USB transfer, so the modeled time stands still.
Status Channel::setTimeouts(uint32_t readMs, uint32_t writeMs) {
    settings_.readTimeoutMs = readMs;
    settings_.writeTimeoutMs = writeMs;
    return kOk;
}

Status Channel::setLatencyTimer(uint8_t ms) {
    // Refused before the transfer, so a bad value costs no time and changes nothing.
    if (ms < 2) return kInvalidParameter;  // real chips take 2 to 255 ms
    // This frame still applies the old latency. The new one then also governs bytes already
    // waiting, counted from when the first of them arrived.
    usbTransfer();
    settings_.latencyMs = ms;
    return kOk;
}

Status Channel::setBitMode(uint8_t mask, uint8_t mode) {
    usbTransfer();
    settings_.bitMask = mask;
    settings_.bitMode = mode;
    // Mode 2 on a chip without an engine takes the other branch: it warns, yet the call succeeds
    // and the mode is recorded.
    if (mode == 2 && chip_.hasEngine) {
        engine_.enter();
    } else {
        engine_.leave();
        if (mode == 2) {
            context_.warning("this channel has no MPSSE engine: bytes written are not interpreted");
        } else if (mode != 0) {
            context_.warning("bit mode " + std::to_string(mode) + " is not modelled");
        }
    }
    return kOk;
}

void Channel::reply(uint8_t byte) {
    // Only the first byte sets the time, so later ones cannot put off the delivery.
    if (chipBuffer_.empty()) chipBufferSince_ = context_.clock.now();
    chipBuffer_.push_back(byte);
    if (chipBuffer_.size() >= chip_.packetPayload) flushChipBuffer();  // a full packet goes at once
}

void Channel::sendImmediate() {
    flushChipBuffer();
}

void Channel::flushChipBuffer() {
    received_.insert(received_.end(), chipBuffer_.begin(), chipBuffer_.end());
    chipBuffer_.clear();
}

void Channel::deliverIfLatencyExpired() {
    if (chipBuffer_.empty()) return;
    // With a latency of 16 ms, bytes waiting since 3 ms are delivered from 19 ms on.
    if (context_.clock.now() >= chipBufferSince_ + fromMilliseconds(settings_.latencyMs)) {
        flushChipBuffer();
    }
}

Status Channel::queueStatus(uint32_t* waiting) {
    // The driver answers from what it has received; no USB transfer is
    // needed for that. While the chip holds bytes back for its latency
    // timer, or while its engine waits, a poll costs a frame, so that a
    // polling loop sees the timer expire and the engine go on.
    if (chipBuffer_.empty() && !engine_.waiting()) {
        *waiting = static_cast<uint32_t>(received_.size());
        return kOk;
    }
    usbTransfer();
    *waiting = static_cast<uint32_t>(received_.size());
    return kOk;
}

Status Channel::read(uint8_t* buffer, uint32_t wanted, uint32_t limit, uint32_t* got) {
    const uint32_t target = std::min(wanted, limit);
    const Time start = context_.clock.now();
    usbTransfer();
    // The driver waits: the chip's buffer reaches the host when its latency
    // timer expires, and an engine that waits for the bus goes on when the
    // bus lets it, if that comes before the read timeout.
    const bool unlimited = settings_.readTimeoutMs == 0;
    const Time deadline = start + fromMilliseconds(settings_.readTimeoutMs);
    while (received_.size() < target) {
        Time next = engine_.waiting() ? bus_.nextChange() : kNever;
        if (!chipBuffer_.empty()) {
            next = std::min(next, chipBufferSince_ + fromMilliseconds(settings_.latencyMs));
        }
        if (next == kNever || (!unlimited && next > deadline)) break;
        passTime(next);
        deliverIfLatencyExpired();
    }
    if (received_.size() < target) {
        if (unlimited) {
            context_.warning(
                "FT_Read without a read timeout would wait for ever; "
                "it returns what has arrived");
        } else {
            passTime(deadline);
        }
    }
    const uint32_t count = std::min<uint32_t>(target, static_cast<uint32_t>(received_.size()));
    std::copy_n(received_.begin(), count, buffer);
    received_.erase(received_.begin(), received_.begin() + count);
    *got = count;
    return kOk;
}

// Reports the full count even when the engine is inactive and the bytes are dropped. The cost is
// one frame whatever the count.
Status Channel::write(const uint8_t* data, uint32_t count, uint32_t* sent) {
    usbTransfer();
    if (engine_.active()) engine_.feed(data, count);
    *sent = count;
    return kOk;
}

// Null outputs are skipped. `serial` needs room for 16 bytes and `description` for 64, since the
// whole field is written.
void Channel::deviceInfo(uint32_t* type, uint32_t* id, char* serial, char* description) const {
    if (type != nullptr) *type = config_.type;
    if (id != nullptr) *id = config_.id;
    if (serial != nullptr) copyText(serial, 16, config_.serial);
    if (description != nullptr) copyText(description, 64, config_.description);
}

// Goes straight to the host's queue, ahead of bytes still waiting in `chipBuffer_`, with no
// latency and no change to the clock.
void Channel::injectReceived(const Bytes& bytes) {
    received_.insert(received_.end(), bytes.begin(), bytes.end());
}

nlohmann::json Channel::snapshot() const {
    const Bytes received(received_.begin(), received_.end());
    const Bytes chipBuffer(chipBuffer_.begin(), chipBuffer_.end());
    return {{"position", position_},
            {"type", config_.type},
            {"serial", config_.serial},
            {"open", open_},
            {"unplugged", unplugged_},
            {"handle", open_ ? reinterpret_cast<uintptr_t>(handle()) : 0},
            {"mpsse_capable", chip_.hasEngine},
            {"usb_frame_ns", toNanoseconds(chip_.usbFrame)},
            {"settings",
             {{"in_transfer_size", settings_.inTransferSize},
              {"out_transfer_size", settings_.outTransferSize},
              {"event_char", settings_.eventChar},
              {"event_enable", settings_.eventEnable},
              {"error_char", settings_.errorChar},
              {"error_enable", settings_.errorEnable},
              {"read_timeout_ms", settings_.readTimeoutMs},
              {"write_timeout_ms", settings_.writeTimeoutMs},
              {"latency_ms", settings_.latencyMs},
              {"bit_mask", settings_.bitMask},
              {"bit_mode", settings_.bitMode}}},
            {"rx_queue", toHex(received)},
            {"chip_buffer", toHex(chipBuffer)},
            {"engine", engine_.snapshot()},
            {"bus", bus_.snapshot()}};
}

}  // namespace vd2xx
