// A command stream put into a buffer, or, without one, only counted: the
// same code that builds a stream gives its length.
#pragma once

#include <cstdint>

#include "mpsse_commands.h"

namespace i2c_transfer {

class StreamWriter {
  public:
    // Without a buffer the writer counts the bytes and stores none.
    explicit StreamWriter(uint8_t* out = nullptr) : out_(out) {}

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

    uint32_t length() const { return length_; }

  private:
    uint8_t* out_;
    uint32_t length_ = 0;
};

// The length of what `build` writes.
template <typename Build>
uint32_t measure(Build build) {
    StreamWriter counter;
    build(counter);
    return counter.length();
}

}  // namespace i2c_transfer
