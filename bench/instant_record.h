// The instant driver's recording of the calls that move bytes, which the
// library benchmark replays on the driver alone to measure the driver's own
// share of a call (its walk through a checked transaction's stream).
// Exported by the instant driver beside the 16 entry points; found with
// dlsym (bench::driverFunction).
#pragma once

#include <cstdint>

namespace instant {

// The driver's one handle, which a replay passes to its entry points.
constexpr uintptr_t kHandle = 0x100;

// What a recorded call was.
constexpr uint8_t kWrite = 1;        // FT_Write: `count` bytes, kept
constexpr uint8_t kRead = 2;         // FT_Read: `count` bytes wanted
constexpr uint8_t kQueueStatus = 3;  // FT_GetQueueStatus
constexpr uint8_t kPurge = 4;        // FT_Purge: `count` is the mask

// instant_record(1) clears the recording and starts it; instant_record(0)
// stops it.
using RecordFunction = void (*)(int on);
// The number of calls recorded.
using RecordedCountFunction = uint32_t (*)();
// Call `index` of the recording: its kind, its count, and for a write its
// bytes (valid until the next instant_record(1)). False past the end.
using RecordedCallFunction = bool (*)(uint32_t index, uint8_t* call, uint32_t* count,
                                      const uint8_t** bytes);

}  // namespace instant
