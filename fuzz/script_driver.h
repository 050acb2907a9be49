// Control interface of the fuzz driver: a stand-in for the D2XX driver whose
// every answer (status, counts, bytes, records) is read from a script of
// bytes that the fuzz target hands it for one input. The script is read
// cyclically, so a finite input can keep a loop going for ever and a library
// that does not stop is caught.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Starts a new input: the script (copied), all counters zero.
void fuzz_driver_begin(const uint8_t* script, size_t size);

// What the driver saw since the last mark, for the target's checks of one
// public call.
struct FuzzDriverWindow {
    uint64_t calls;            // entry-point calls
    uint64_t failed;           // calls answered with a nonzero status, FT_Purge excepted
    uint64_t failedPurges;     // FT_Purge calls answered with a nonzero status
    uint64_t shortPrimitives;  // 12-byte writes reported short, 1-byte reads reported empty
};

// Starts a new window and returns the one that ends.
FuzzDriverWindow fuzz_driver_mark(void);
}

// A public call that makes more entry-point calls than this does not stop:
// the driver reports it and aborts. The longest legitimate call, an
// initialisation whose two drains each find 4 GiB waiting, makes about
// 2.1 million.
constexpr uint64_t FUZZ_DRIVER_CALL_LIMIT = 4000000;
