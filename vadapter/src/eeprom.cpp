#include "eeprom.h"

#include <algorithm>
#include <cstdio>

#include "hex.h"

namespace vd2xx {
namespace {

// The device address bits that carry the high bits of the memory address:
// those the memory needs beyond its address bytes.
uint8_t blockMaskOf(uint32_t size, unsigned addressBytes) {
    const uint32_t reach = 1u << (8 * addressBytes);
    return static_cast<uint8_t>(size > reach ? size / reach - 1 : 0);
}

}  // namespace

Eeprom::Eeprom(const BusDeviceConfig& config, BusContext context, NvStore& store, std::string key)
    : address_(config.address),
      page_(config.pageSize),
      addressBytes_(config.addressBytes),
      blockMask_(blockMaskOf(config.size, config.addressBytes)),
      cycleTime_(config.writeCycle),
      context_(context),
      store_(store),
      key_(std::move(key)),
      memory_(config.size, 0xFF) {
    // Stored contents of the same size win over the scenario's; a memory of
    // another size is another chip.
    if (auto stored = store_.storedMemory(key_); stored && stored->size() == memory_.size()) {
        memory_ = *stored;
    } else {
        std::copy(config.data.begin(), config.data.end(), memory_.begin());
    }
}

std::string Eeprom::name() const {
    return "eeprom " + hexByte(address_);
}

// The flag is up only while the base class handles the stop, which is how transactionEnded tells a
// stop from a repeated start.
void Eeprom::onStop() {
    stopping_ = true;
    I2cTarget::onStop();
    stopping_ = false;
}

void Eeprom::transactionStarted(bool read) {
    if (read) return;
    addressSeen_ = 0;
    newPointer_ = addressedAs() & blockMask_;  // the memory address's high bits
    data_.clear();
}

bool Eeprom::byteWritten(uint8_t value) {
    if (addressSeen_ < addressBytes_) {
        newPointer_ = newPointer_ << 8 | value;
        if (++addressSeen_ == addressBytes_) {
            // The address is reduced to the memory's size: bytes 0x01, 0x80 give 384, which in a
            // 256-byte memory is 128.
            pointer_ = newPointer_ % static_cast<uint32_t>(memory_.size());
        }
    } else {
        data_.push_back(value);
    }
    return true;
}

void Eeprom::transactionEnded(bool read) {
    if (read || data_.empty()) return;
    if (stopping_) {
        writeCycle();
    } else {
        context_.note(name() + " dropped a write of " + std::to_string(data_.size()) +
                      " bytes that a repeated start ended (only a stop starts a write cycle)");
    }
    data_.clear();
}

// The data goes into the page the pointer is in, wrapping at its end; the
// pointer ends after the last byte written, in the same page.
void Eeprom::writeCycle() {
    const uint32_t base = pointer_ - pointer_ % page_;
    uint32_t offset = pointer_ % page_;
    for (uint8_t value : data_) {
        memory_[base + offset] = value;
        offset = (offset + 1) % page_;
    }
    // As many hex digits as the address bytes have, or the memory needs.
    int digits = static_cast<int>(2 * addressBytes_);
    while ((static_cast<uint64_t>(memory_.size()) - 1) >> (4 * digits) != 0)
        ++digits;
    char at[16];
    std::snprintf(at, sizeof at, "0x%0*X", digits, static_cast<unsigned>(pointer_));
    pointer_ = base + offset;
    busyUntil_ = context_.now() + cycleTime_;
    context_.note(name() + " writes " + std::to_string(data_.size()) + " bytes at " + at +
                  ", busy for " + std::to_string(toMicroseconds(cycleTime_)) + " us");
    if (auto error = store_.storeMemory(key_, memory_)) context_.warning(*error);
}

uint8_t Eeprom::byteToRead() {
    const uint8_t value = memory_[pointer_];
    pointer_ = (pointer_ + 1) % static_cast<uint32_t>(memory_.size());
    return value;
}

nlohmann::json Eeprom::snapshot() const {
    return {{"kind", "eeprom"},
            {"address", address_},
            {"size", memory_.size()},
            {"page", page_},
            {"address_bytes", addressBytes_},
            {"write_cycle_us", toMicroseconds(cycleTime_)},
            {"pointer", pointer_},
            {"busy", busy()},
            {"memory", toHex(memory_)},
            {"transaction", transactionState()}};
}

}  // namespace vd2xx

namespace vd2xx {

// The memory itself is kept under "eeproms" (written at each write's stop);
// a write cycle under way is over by the time another process runs.
nlohmann::json Eeprom::carried() const {
    nlohmann::json saved = carriedTransaction("eeprom");
    saved["pointer"] = pointer_;
    saved["address_seen"] = addressSeen_;
    saved["new_pointer"] = newPointer_;
    saved["data"] = toHex(data_);
    return saved;
}

bool Eeprom::carryOver(const nlohmann::json& saved) {
    if (!carryOverTransaction(saved, "eeprom")) return false;
    const auto memorySize = static_cast<uint32_t>(memory_.size());
    pointer_ = saved.at("pointer").get<uint32_t>() % memorySize;
    addressSeen_ = std::min(saved.at("address_seen").get<unsigned>(), addressBytes_);
    newPointer_ = saved.at("new_pointer").get<uint32_t>();
    data_ = *parseHex(saved.at("data").get<std::string>());
    return true;
}

}  // namespace vd2xx
