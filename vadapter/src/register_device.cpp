/*
 * Serves a byte memory over I2C through the hooks of I2cTarget. A write's first byte sets
 * pointer_, which later writes and reads share, so a one-byte write chooses where the next read
 * begins.
 */
#include "register_device.h"

#include <algorithm>

#include "hex.h"

namespace vd2xx {

RegisterDevice::RegisterDevice(const BusDeviceConfig& config)
    : address_(config.address), memory_(config.size, 0), nackByte_(config.nackByte) {
    // Bytes beyond the data stay zero. The data must not exceed the size, which readBusDevice()
    // checks.
    std::copy(config.data.begin(), config.data.end(), memory_.begin());
}

void RegisterDevice::transactionStarted(bool read) {
    expectPointer_ = !read;
    written_ = 0;
}

bool RegisterDevice::byteWritten(uint8_t value) {
    ++written_;
    // With nackByte_ 2 the pointer byte is accepted and each data byte refused; 0 turns refusal
    // off.
    if (nackByte_ != 0 && written_ >= nackByte_) return false;
    if (expectPointer_) {
        pointer_ = value % memory_.size();
        expectPointer_ = false;
    } else {
        memory_[pointer_] = value;
        pointer_ = (pointer_ + 1) % memory_.size();
    }
    return true;
}

uint8_t RegisterDevice::byteToRead() {
    const uint8_t value = memory_[pointer_];
    pointer_ = (pointer_ + 1) % memory_.size();
    return value;
}

nlohmann::json RegisterDevice::snapshot() const {
    return {{"kind", "register"},
            {"address", address_},
            {"pointer", pointer_},
            {"nack_byte", nackByte_},
            {"memory", toHex(memory_)}};
}

}  // namespace vd2xx
