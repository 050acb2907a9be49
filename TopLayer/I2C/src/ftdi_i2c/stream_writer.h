// A command stream put into a buffer, or, without one, only counted: the
// same code that builds a stream gives its length.
#pragma once

#include <cstdint>

#include "mpsse_commands.h"

namespace i2c_transfer {

// A place in a stream where the host waits for a stretching device before
// the rest goes out: the stream up to `streamEnd` ends with a read of the
// low pins and a send-immediate, and its answers end at `replyEnd` with that
// read's byte.
struct WaitPoint {
    uint32_t streamEnd;
    uint32_t replyEnd;
};

class StreamWriter {
  public:
    // Without a buffer the writer counts the bytes and stores none; without
    // `waits` it counts the wait points and records none.
    explicit StreamWriter(uint8_t* out = nullptr, WaitPoint* waits = nullptr)
        : out_(out), waits_(waits) {}

    void byte(uint8_t value) {
        if (out_ != nullptr) out_[length_] = value;
        ++length_;
    }

    // A low-pin state, `times` times over: repeating a state holds it.
    void pinState(PinState state, uint32_t times = 1) {
        for (uint32_t i = 0; i < times; ++i) {
            byte(MPSSE_SET_LOW_PINS);
            byte(state.value);
            byte(state.direction);
        }
    }

    // The engine answers the commands just written with `bytes` bytes.
    void answer(uint32_t bytes = 1) { replyLength_ += bytes; }

    // A wait point here (see WaitPoint).
    void waitPoint() {
        if (waits_ != nullptr) waits_[waitCount_] = WaitPoint{length_, replyLength_};
        ++waitCount_;
    }

    uint32_t length() const { return length_; }
    uint32_t replyLength() const { return replyLength_; }
    uint32_t waitCount() const { return waitCount_; }

  private:
    uint8_t* out_;
    WaitPoint* waits_;
    uint32_t length_ = 0;
    uint32_t replyLength_ = 0;
    uint32_t waitCount_ = 0;
};

// The length of what `build` writes.
template <typename Build>
uint32_t measure(Build build) {
    StreamWriter counter;
    build(counter);
    return counter.length();
}

}  // namespace i2c_transfer
