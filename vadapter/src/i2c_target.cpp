#include "i2c_target.h"

#include <algorithm>
#include <string>

#include "carried_state.h"

namespace vd2xx {

nlohmann::json I2cTarget::carriedTransaction(const char* kind) const {
    nlohmann::json saved = transactionState();
    saved["kind"] = kind;
    return saved;
}

nlohmann::json I2cTarget::transactionState() const {
    return {{"state", kTargetStates[static_cast<size_t>(state_)]},
            {"bits", bits_},
            {"shift", shift_},
            {"read", read_},
            {"addressed", addressed_},
            {"pulls_sda", pulling_},
            {"acknowledge", acknowledge_}};
}

bool I2cTarget::carryOverTransaction(const nlohmann::json& saved, const char* kind) {
    if (saved.at("kind").get<std::string>() != kind) return false;
    const std::string state = saved.at("state").get<std::string>();
    state_ = static_cast<State>(std::find(kTargetStates.begin(), kTargetStates.end(), state) -
                                kTargetStates.begin());
    bits_ = saved.at("bits").get<unsigned>();
    shift_ = saved.at("shift").get<uint8_t>();
    read_ = saved.at("read").get<bool>();
    addressed_ = saved.at("addressed").get<bool>();
    pulling_ = saved.at("pulls_sda").get<bool>();
    acknowledge_ = saved.at("acknowledge").get<bool>();
    return true;
}

void I2cTarget::goIdle() {
    state_ = State::Idle;
    addressed_ = false;
    pulling_ = false;
}

void I2cTarget::endTransaction() {
    if (addressed_) transactionEnded(read_);
    addressed_ = false;
}

void I2cTarget::onStart() {
    endTransaction();
    pulling_ = false;
    if (!present()) {
        state_ = State::Idle;
        return;
    }
    state_ = State::Address;
    bits_ = 0;
    shift_ = 0;
}

void I2cTarget::onStop() {
    endTransaction();
    goIdle();
}

void I2cTarget::onSclRise(bool sda) {
    switch (state_) {
        case State::Address:
        case State::Writing:
            shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
            ++bits_;
            break;
        case State::ReadAck:
            acknowledge_ = !sda;  // the master's answer to the byte just sent
            break;
        default:
            break;
    }
}

void I2cTarget::beginReadByte() {
    shift_ = byteToRead();
    bits_ = 0;
    state_ = State::Reading;
    pulling_ = (shift_ & 0x80) == 0;
}

void I2cTarget::onSclFall() {
    switch (state_) {
        case State::Address:
            if (bits_ < 8) break;
            if (answers(static_cast<uint8_t>(shift_ >> 1)) && present()) {
                addressedAs_ = static_cast<uint8_t>(shift_ >> 1);
                read_ = (shift_ & 1) != 0;
                addressed_ = true;
                pulling_ = true;  // acknowledge the address
                state_ = State::AddressAck;
                transactionStarted(read_);
            } else {
                state_ = State::Ignoring;
            }
            break;
        case State::AddressAck:
            pulling_ = false;
            if (read_) {
                beginReadByte();
            } else {
                state_ = State::Writing;
                bits_ = 0;
                shift_ = 0;
            }
            break;
        case State::Writing:
            if (bits_ < 8) break;
            pulling_ = byteWritten(shift_);
            state_ = State::WriteAck;
            break;
        case State::WriteAck:
            pulling_ = false;
            state_ = State::Writing;
            bits_ = 0;
            shift_ = 0;
            break;
        case State::Reading:
            ++bits_;
            if (bits_ < 8) {
                pulling_ = (shift_ >> (7 - bits_) & 1) == 0;
            } else {
                pulling_ = false;  // the master answers the byte
                acknowledge_ = false;
                state_ = State::ReadAck;
            }
            break;
        case State::ReadAck:
            if (acknowledge_) {
                beginReadByte();
            } else {
                state_ = State::Ignoring;
            }
            break;
        case State::Idle:
        case State::Ignoring:
            break;
    }
}

}  // namespace vd2xx
