/*
 * Turns the bytes of bus transactions into accesses to a wrapping memory, with pointer_ as the
 * place that writes and reads share and that is carried to the next process. transactionStarted
 * has to come before the bytes, as it decides whether the first one written is the pointer.
 */
#include "register_device.h"

#include <algorithm>

#include "hex.h"

namespace vd2xx {

RegisterDevice::RegisterDevice(const BusDeviceConfig& config)
    : address_(config.address), memory_(config.size, 0), nackByte_(config.nackByte) {
    std::copy(config.data.begin(), config.data.end(), memory_.begin());
}

void RegisterDevice::transactionStarted(bool read) {
    // A read leaves pointer_ alone, so a write of just the pointer followed by a read starts at
    // that place.
    expectPointer_ = !read;
    written_ = 0;
}

bool RegisterDevice::byteWritten(uint8_t value) {
    ++written_;
    // The pointer byte counts as byte 1: with nackByte_ 3, the pointer and one data byte are
    // taken, and byte 3 onwards is refused before it touches memory_ or pointer_.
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
    return {{"kind", "register"},       {"address", address_},
            {"pointer", pointer_},      {"nack_byte", nackByte_},
            {"memory", toHex(memory_)}, {"transaction", transactionState()}};
}

}  // namespace vd2xx

namespace vd2xx {

nlohmann::json RegisterDevice::carried() const {
    nlohmann::json saved = carriedTransaction("register");
    saved["pointer"] = pointer_;
    saved["expect_pointer"] = expectPointer_;
    saved["written"] = written_;
    saved["memory"] = toHex(memory_);
    return saved;
}

// A memory of another size belongs to another device: nothing is taken.
bool RegisterDevice::carryOver(const nlohmann::json& saved) {
    const auto memory = parseHex(saved.at("memory").get<std::string>());
    if (saved.at("kind") != "register" || memory->size() != memory_.size()) return false;
    carryOverTransaction(saved, "register");
    memory_ = *memory;
    // The remainder keeps a saved pointer inside the memory, which the indexing relies on.
    pointer_ = saved.at("pointer").get<size_t>() % memory_.size();
    expectPointer_ = saved.at("expect_pointer").get<bool>();
    written_ = saved.at("written").get<uint32_t>();
    return true;
}

}  // namespace vd2xx
