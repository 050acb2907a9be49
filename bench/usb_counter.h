// The USB transfers of the driver that the library loaded, as the library
// makes them: each FT_Write with the bytes it sent, each FT_Read with the
// bytes it delivered, each FT_Purge. Complete however long the transfers
// are (the adapter's in-memory call log keeps only its latest 1 MiB, less
// than the hex of a long batch).
//
// The benchmark program defines dlsym, ahead of the C library in the
// loader's search (as the wait counter does with nanosleep): the library's
// lookups of FT_Write, FT_Read and FT_Purge get counting functions that
// call the driver's own.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct UsbTransfers {
    unsigned writes = 0;
    unsigned reads = 0;
    unsigned purges = 0;
    std::vector<uint64_t> bytes;  // of every write and read, in order
    uint64_t bytesOut = 0;
    uint64_t bytesBack = 0;
};

// Starts counting afresh; stopCountingTransfers() ends it and gives what
// came in between. Nothing is counted outside.
void startCountingTransfers();
UsbTransfers stopCountingTransfers();

}  // namespace bench
