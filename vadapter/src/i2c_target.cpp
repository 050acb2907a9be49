/*
 * Runs the target's side of an I2C transfer as a state machine: rising edges collect bits from the
 * master, falling edges move the state on and choose the next SDA drive. That choice goes into
 * pulling_, while shown_ is what the bus sees; afterFall decides when one becomes the other and
 * whether SCL is held meanwhile. Delayed changes wait in showAt_ and releaseAt_, which nextChange
 * announces and onTime carries out. A transaction's end is reported through addressed_, so it has
 * to be read before it is cleared.
 */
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

// A saved entry of another kind is refused before any member changes. Pending delays and a held
// SCL are not part of the saved state, so the restored SDA drive goes on the bus at once.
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
    showNow();
    return true;
}

// Keeps a pointer to the clock, which must therefore outlive the target. Until this is called
// clock_ is null and SDA changes take effect right at the falling edge.
void I2cTarget::setTiming(const TargetTiming& timing, const Clock& clock) {
    timing_ = timing;
    clock_ = &clock;
}

// kNever is the largest Time, so an idle deadline loses to a real one, and with neither set the
// result is kNever.
Time I2cTarget::nextChange() const {
    return std::min(showAt_, releaseAt_);
}

void I2cTarget::onTime(Time now) {
    if (now >= showAt_) {
        shown_ = pulling_;
        showAt_ = kNever;
    }
    if (now >= releaseAt_) {
        holdingScl_ = false;
        releaseAt_ = kNever;
    }
}

void I2cTarget::showNow() {
    shown_ = pulling_;
    showAt_ = kNever;
}

// Expects state_ and pulling_ to hold their new values already, as it looks at the state just
// entered to tell whether the device is sending.
void I2cTarget::afterFall(bool stretchPoint) {
    const bool stretch =
        addressed_ && timing_.stretch > 0 && (stretchPoint || timing_.stretchEveryBit);
    if (clock_ == nullptr || (!stretch && timing_.dataValid == 0)) {
        showNow();
        return;
    }
    const Time now = clock_->now();
    Time showAt = now + timing_.dataValid;
    if (stretch) {
        // SCL is let go at least one unit after SDA settles, or SDA would move with SCL high and
        // look like a start or stop. From now = 1000 with dataValid 240 and stretch 100, SDA is
        // due at 1240 and SCL is released at 1241, not 1100.
        releaseAt_ = std::max(now + timing_.stretch, showAt + 1);
        holdingScl_ = true;
        // A stretching device puts a bit it sends (data, or its acknowledge)
        // on SDA as it lets go of SCL, not before: until then SDA keeps the
        // level of the bit before. It lets go of its acknowledge at once.
        const bool sends =
            state_ == State::Reading || state_ == State::WriteAck || state_ == State::AddressAck;
        if (sends) showAt = releaseAt_ - 1;
    }
    if (pulling_ == shown_) {
        showAt_ = kNever;
    } else if (showAt <= now) {
        showNow();
    } else {
        showAt_ = showAt;
    }
}

// Clears addressed_ without calling transactionEnded, so onStop has to run endTransaction first.
void I2cTarget::goIdle() {
    state_ = State::Idle;
    addressed_ = false;
    pulling_ = false;
    showNow();
    holdingScl_ = false;
    releaseAt_ = kNever;
}

void I2cTarget::endTransaction() {
    if (addressed_) transactionEnded(read_);
    addressed_ = false;
}

void I2cTarget::onStart() {
    // A repeated start closes the previous transaction here, while read_ still holds its
    // direction.
    endTransaction();
    pulling_ = false;
    showNow();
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
    // Where the device stretches: after an acknowledge it gives, and before
    // a byte it sends.
    bool stretchPoint = false;
    switch (state_) {
        case State::Address:
            // The falling edge that completes the start condition arrives with no bits collected
            // and must not be taken for the end of the address.
            if (bits_ < 8) break;
            // The upper seven bits are the address and the lowest is the direction: 0x91 means
            // address 0x48, read.
            if ((shift_ >> 1) == address() && present()) {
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
            stretchPoint = true;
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
            // Has to be read before pulling_ is cleared on the next line. A refused byte gives no
            // stretch point, yet the state returns to Writing, so further bytes still reach
            // byteWritten.
            stretchPoint = pulling_;  // it acknowledged the byte
            pulling_ = false;
            state_ = State::Writing;
            bits_ = 0;
            shift_ = 0;
            break;
        case State::Reading:
            ++bits_;
            if (bits_ < 8) {
                // beginReadByte has already put out bit 7, so the first fall here shows bit 6. For
                // 0xA0 SDA is released for bit 7, then pulled low for bit 6. The eighth fall frees
                // SDA for the master's answer.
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
                stretchPoint = true;
            } else {
                // After a refusal no further byte is fetched from byteToRead, but addressed_ stays
                // set so that the coming stop or start still reports the end.
                state_ = State::Ignoring;
            }
            break;
        case State::Idle:
        case State::Ignoring:
            break;
    }
    afterFall(stretchPoint);
}

}  // namespace vd2xx
