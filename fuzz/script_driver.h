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
    uint64_t shortCounts;      // writes and reads of any size reported short
};

// Starts a new window and returns the one that ends.
FuzzDriverWindow fuzz_driver_mark(void);

// One entry-point call as the driver answered it, for a target that judges a
// whole run. Counts are those of the call's buffer or list: `asked` is the
// size the library gave (bytes to write, bytes wanted, records of room),
// `moved` what really moved and `reported` the count handed back; calls
// without a count have all three 0.
struct FuzzDriverCall {
    const char* entry;  // the entry point's name
    uint32_t status;    // the status answered, in the driver's numbering
    uint32_t asked;
    uint32_t moved;
    uint32_t reported;
    const uint8_t* data;  // FT_Write: the bytes handed over (asked of them); FT_Open: the
                          // handle given (null when it failed), not to be read
};

// The most devices that FT_CreateDeviceInfoList and the most bytes that
// FT_GetQueueStatus report from now on (a larger count from the script is
// taken modulo one more than the limit); 0: no limit, the default. The limits
// stay across inputs.
void fuzz_driver_limit_counts(uint32_t devices, uint32_t waiting);

// The observer sees every call after it was answered; null: none.
void fuzz_driver_observe(void (*observer)(const FuzzDriverCall* call));
}

// A public call that makes more entry-point calls than this does not stop:
// the driver reports it and aborts. The longest legitimate call, an
// initialisation whose two drains each find 4 GiB waiting, makes about
// 2.1 million.
constexpr uint64_t FUZZ_DRIVER_CALL_LIMIT = 4000000;
