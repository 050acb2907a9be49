/*
 * Replaces dlsym so that a lookup of FT_Write, FT_Read or FT_Purge yields a counting wrapper,
 * while the address the real lookup found stays in a file-wide pointer. Each wrapper calls through
 * its pointer, which is null until that name has been looked up. The wrappers are in place from
 * the lookup on, but they tally only between start and stop.
 */
#include "usb_counter.h"

#include <dlfcn.h>

#include <cstring>

namespace {

using Status = uint32_t;
using WriteFunction = Status (*)(void*, void*, uint32_t, uint32_t*);
using ReadFunction = Status (*)(void*, void*, uint32_t, uint32_t*);
using PurgeFunction = Status (*)(void*, uint32_t);
using DlsymFunction = void* (*)(void*, const char*);

bench::UsbTransfers counted;
bool counting = false;
WriteFunction driverWrite = nullptr;
ReadFunction driverRead = nullptr;
PurgeFunction driverPurge = nullptr;

// Uses dlvsym because a plain dlsym call here would enter the replacement below and recurse. The
// newer symbol version is tried first, then the older one; the static keeps the result for later
// calls.
DlsymFunction realDlsym() {
    static const auto real = [] {
        void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (found == nullptr) found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
        return reinterpret_cast<DlsymFunction>(found);
    }();
    return real;
}

Status countingWrite(void* handle, void* buffer, uint32_t count, uint32_t* sent) {
    const Status status = driverWrite(handle, buffer, count, sent);
    if (!counting) return status;
    // A failed call, or one without a count pointer, moves 0 bytes but still counts as a write and
    // adds an entry, so `bytes` stays as long as writes plus reads.
    const uint64_t moved = sent != nullptr && status == 0 ? *sent : 0;
    ++counted.writes;
    counted.bytes.push_back(moved);
    counted.bytesOut += moved;
    return status;
}

Status countingRead(void* handle, void* buffer, uint32_t wanted, uint32_t* got) {
    const Status status = driverRead(handle, buffer, wanted, got);
    if (!counting) return status;
    const uint64_t moved = got != nullptr && status == 0 ? *got : 0;
    ++counted.reads;
    counted.bytes.push_back(moved);
    counted.bytesBack += moved;
    return status;
}

Status countingPurge(void* handle, uint32_t mask) {
    // A purge counts whatever its status and adds no entry to `bytes`.
    if (counting) ++counted.purges;
    return driverPurge(handle, mask);
}

}  // namespace

namespace bench {

void startCountingTransfers() {
    counted = UsbTransfers{};
    counting = true;
}

UsbTransfers stopCountingTransfers() {
    counting = false;
    return counted;
}

}  // namespace bench

// The driver's write, read and purge, found by any module, come back as the
// counting functions (the driver's own is kept for them to call).
extern "C" void* dlsym(void* module, const char* name) noexcept {
    void* found = realDlsym()(module, name);
    // Passing null on lets the caller see that the function is missing, and keeps a pointer saved
    // earlier from being overwritten.
    if (found == nullptr) return found;
    if (std::strcmp(name, "FT_Write") == 0) {
        driverWrite = reinterpret_cast<WriteFunction>(found);
        return reinterpret_cast<void*>(&countingWrite);
    }
    if (std::strcmp(name, "FT_Read") == 0) {
        driverRead = reinterpret_cast<ReadFunction>(found);
        return reinterpret_cast<void*>(&countingRead);
    }
    if (std::strcmp(name, "FT_Purge") == 0) {
        driverPurge = reinterpret_cast<PurgeFunction>(found);
        return reinterpret_cast<void*>(&countingPurge);
    }
    return found;
}
