// Calls a driver entry point with 32-bit argument slots and measures how the
// stack pointer moved across the call. A __stdcall callee removes its own
// arguments (the move is 0); a C-convention callee leaves them to the caller
// (the move is -4 bytes per argument). The measurement is taken in assembly,
// so no compiler choice can hide or cause an imbalance.
#pragma once

#include <cstdint>
#include <vector>

namespace probe {

struct CallResult {
    uint32_t status;     // what the entry point returned
    int32_t stackDelta;  // stack pointer after the call minus where __stdcall leaves it
};

// Every argument of a driver entry point fits one 32-bit slot on 32-bit Windows:
// pointers, handles, counts and the 8-bit values (widened, as both conventions pass them).
CallResult call(const void* entryPoint, const std::vector<uint32_t>& args);

template <typename T>
uint32_t slot(T* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace probe
