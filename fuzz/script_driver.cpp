// The fuzz driver: the D2XX driver's 16 entry points, each answering from the
// script that fuzz_driver_begin installed (encoding in README.md).
//
// Every call takes one answer byte first: below 0xA0 the call succeeds and
// reports the truth; 0xA0 to 0xBF it succeeds with an odd count (fewer bytes
// moved, or more reported than the caller gave room for, or any value); from
// 0xC0 on it fails with status 1 to 64 and writes nothing. Beyond the answer
// byte a call takes what it needs: counts, records, the bytes it delivers.
//
// The driver also checks the library's side of each call: pointers that must
// not be null, and buffers that must be as large as the library says they
// are (an undersized buffer is reported with AddressSanitizer's shadow
// memory, so even a read the driver does not make is caught).
#include "script_driver.h"

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_interface/d2xx_entry_points.h"

namespace {

constexpr uint8_t kFirstOddAnswer = 0xA0;
constexpr uint8_t kFirstFailingAnswer = 0xC0;
constexpr uint8_t kWideValue = 0xF0;  // count bytes from here on: a 32-bit value follows

// The script, read cyclically; an empty script reads as zeros.
class Script {
  public:
    void reset(const uint8_t* data, size_t size) {
        bytes_.assign(data, data + size);
        pos_ = 0;
    }

    uint8_t byte() {
        if (bytes_.empty()) return 0;
        const uint8_t b = bytes_[pos_];
        pos_ = (pos_ + 1) % bytes_.size();
        return b;
    }

    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t{byte()} << (8 * i);
        return w;
    }

    // The next n bytes. After the first pass through the script the output
    // repeats with the script's length, so it is doubled by copying itself.
    void fill(uint8_t* out, size_t n) {
        if (bytes_.empty()) {
            std::memset(out, 0, n);
            return;
        }
        const size_t size = bytes_.size();
        const size_t head = std::min(n, size - pos_);
        std::memcpy(out, bytes_.data() + pos_, head);
        size_t done = head;
        if (done < n) {
            const size_t first = std::min(n - done, size);
            std::memcpy(out + done, bytes_.data(), first);
            size_t period = first;  // out[head, head + period) is the script from its start
            done += first;
            while (done < n) {
                const size_t run = std::min(n - done, period);
                std::memcpy(out + done, out + head, run);
                done += run;
                period += run;
            }
        }
        pos_ = (pos_ + n) % size;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

Script script;
FuzzDriverWindow window{};
void (*observer)(const FuzzDriverCall*) = nullptr;
uint32_t listedDevices = 0;  // what FT_CreateDeviceInfoList reported last
uint32_t deviceLimit = 0;    // fuzz_driver_limit_counts
uint32_t waitingLimit = 0;

uint32_t limited(uint32_t count, uint32_t limit) {
    return limit != 0 && count > limit ? count % (limit + 1) : count;
}

[[noreturn]] void misuse(const char* entryPoint, const char* what) {
    std::fprintf(stderr, "fuzz driver: %s: %s\n", entryPoint, what);
    __sanitizer_print_stack_trace();
    std::abort();
}

void enter(const char* entryPoint) {
    if (++window.calls > FUZZ_DRIVER_CALL_LIMIT) {
        misuse(entryPoint, "the library does not stop calling the driver within one public call");
    }
}

template <typename T>
void requirePointer(const char* entryPoint, const T* pointer) {
    if (pointer == nullptr) misuse(entryPoint, "null pointer where the driver needs one");
}

// The library's buffer must hold `size` bytes: it says so by passing that size.
void requireRoom(const char* entryPoint, const void* buffer, size_t size) {
    if (size == 0) return;
    requirePointer(entryPoint, buffer);
    if (__asan_region_is_poisoned(const_cast<void*>(buffer), size) != nullptr) {
        std::fprintf(stderr,
                     "fuzz driver: %s: a buffer of %zu bytes at %p is not all addressable\n",
                     entryPoint, size, buffer);
        __asan_describe_address(__asan_region_is_poisoned(const_cast<void*>(buffer), size));
        misuse(entryPoint, "buffer smaller than the size given");
    }
}

uint32_t saturatingAdd(uint32_t a, uint32_t b) {
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

// The answer byte. Returns the status; `odd` says whether the counts of a
// successful call come from the script instead of the truth.
d2xx::Status answer(bool* odd = nullptr, uint8_t* raw = nullptr) {
    const uint8_t a = script.byte();
    if (raw != nullptr) *raw = a;
    if (odd != nullptr) *odd = a >= kFirstOddAnswer && a < kFirstFailingAnswer;
    if (a < kFirstFailingAnswer) return d2xx::kOk;
    const d2xx::Status status = static_cast<d2xx::Status>(a - kFirstFailingAnswer + 1);
    ++window.failed;
    return status;
}

// A count that no limit bounds: small mostly, any 32-bit value at times.
uint32_t freeCount(uint8_t smallMask) {
    const uint8_t b = script.byte();
    return b >= kWideValue ? script.word() : (b & smallMask);
}

// What an odd answer moves: at most `limit`, 0xFF meaning all of it.
uint32_t oddMoved(uint32_t limit) {
    const uint8_t b = script.byte();
    return b == 0xFF ? limit : std::min<uint32_t>(limit, b);
}

// What an odd answer reports against the caller's `limit` when `moved` moved:
// the truth, more than the limit, or any value.
uint32_t oddReport(uint32_t moved, uint32_t limit) {
    const uint8_t b = script.byte();
    if (b < 0x80) return moved;
    if (b < 0xC0) return saturatingAdd(limit, 1u + (b & 0x3Fu));
    return script.word();
}

void copyText(char* out, size_t room, const char* text) {
    std::snprintf(out, room, "%s", text);
}

// A text field filled to its last byte from the script, without a NUL: what a
// driver may hand over when the text fills the field. Tabs become '?' too, so
// that a printed field cannot imitate the tool's next record line.
void scriptText(char* out, size_t size) {
    script.fill(reinterpret_cast<uint8_t*>(out), size);
    for (size_t i = 0; i < size; ++i)
        if (out[i] == '\0' || out[i] == '\t') out[i] = '?';
}

// Hands the call to the observer and returns its status.
d2xx::Status seen(const char* entry, d2xx::Status status, uint32_t asked = 0, uint32_t moved = 0,
                  uint32_t reported = 0, const void* data = nullptr) {
    if (observer != nullptr) {
        const FuzzDriverCall call{entry, status,   asked,
                                  moved, reported, static_cast<const uint8_t*>(data)};
        observer(&call);
    }
    return status;
}

}  // namespace

extern "C" {

void fuzz_driver_begin(const uint8_t* data, size_t size) {
    script.reset(data, size);
    window = FuzzDriverWindow{};
    listedDevices = 0;
}

void fuzz_driver_limit_counts(uint32_t devices, uint32_t waiting) {
    deviceLimit = devices;
    waitingLimit = waiting;
}

void fuzz_driver_observe(void (*watcher)(const FuzzDriverCall* call)) {
    observer = watcher;
}

FuzzDriverWindow fuzz_driver_mark(void) {
    const FuzzDriverWindow ended = window;
    window = FuzzDriverWindow{};
    return ended;
}

d2xx::Status FT_GetLibraryVersion(uint32_t* version) {
    enter("FT_GetLibraryVersion");
    requirePointer("FT_GetLibraryVersion", version);
    const d2xx::Status status = answer();
    if (status == d2xx::kOk) *version = 0x00010000;
    return seen("FT_GetLibraryVersion", status);
}

d2xx::Status FT_CreateDeviceInfoList(uint32_t* count) {
    enter("FT_CreateDeviceInfoList");
    requirePointer("FT_CreateDeviceInfoList", count);
    const d2xx::Status status = answer();
    if (status != d2xx::kOk) return seen("FT_CreateDeviceInfoList", status);
    listedDevices = freeCount(0x0F);
    listedDevices = limited(listedDevices, deviceLimit);
    *count = listedDevices;
    return seen("FT_CreateDeviceInfoList", d2xx::kOk);
}

d2xx::Status FT_GetDeviceInfoList(d2xx::DeviceRecord* list, uint32_t* count) {
    enter("FT_GetDeviceInfoList");
    requirePointer("FT_GetDeviceInfoList", count);
    const uint32_t room = *count;
    requireRoom("FT_GetDeviceInfoList", list, size_t{room} * sizeof(d2xx::DeviceRecord));
    bool odd = false;
    const d2xx::Status status = answer(&odd);
    if (status != d2xx::kOk) return seen("FT_GetDeviceInfoList", status, room);

    const uint32_t filled = odd ? oddMoved(room) : std::min(room, listedDevices);
    for (uint32_t i = 0; i < filled; ++i) {
        d2xx::DeviceRecord record{};
        // The type byte's bits 4 and 5 fill the serial number and the
        // description from the script, to their last byte.
        const uint8_t type = script.byte();
        record.Type = type >= kWideValue ? script.word() : (type & 0x0Fu);
        record.LocId = script.byte();
        record.Flags = 2;
        record.ID = 0x0108;
        if (type < kWideValue && (type & 0x10) != 0) {
            scriptText(record.SerialNumber, sizeof record.SerialNumber);
        } else {
            std::snprintf(record.SerialNumber, sizeof record.SerialNumber, "FZ%06u", i);
        }
        if (type < kWideValue && (type & 0x20) != 0) {
            scriptText(record.Description, sizeof record.Description);
            // As in the record of a device open elsewhere in the process: a
            // handle without zero bytes, so that a description read on past
            // its field does not stop at the handle.
            record.ftHandle = reinterpret_cast<d2xx::Handle>(~uintptr_t{0});
        } else {
            copyText(record.Description, sizeof record.Description, "Fuzz driver channel");
        }
        list[i] = record;
    }
    *count = odd ? oddReport(filled, room) : filled;
    return seen("FT_GetDeviceInfoList", d2xx::kOk, room, filled, *count);
}

d2xx::Status FT_Open(int deviceNumber, d2xx::Handle* handle) {
    enter("FT_Open");
    requirePointer("FT_Open", handle);
    // A successful answer byte from 0x80 on gives any handle value: a
    // 32-bit value follows (0x80 to 0x8F) or a 64-bit one (0x90 on).
    uint8_t raw = 0;
    const d2xx::Status status = answer(nullptr, &raw);
    if (status == d2xx::kOk) {
        uintptr_t value = 0x1000u + (static_cast<unsigned>(deviceNumber) & 0xFFFu);
        if (raw >= 0x80) {
            value = script.word();
            if (raw >= 0x90) value |= static_cast<uintptr_t>(uint64_t{script.word()} << 32);
        }
        *handle = reinterpret_cast<d2xx::Handle>(value);
    }
    // The handle given goes to the observer in the place of the data.
    return seen("FT_Open", status, 0, 0, 0, status == d2xx::kOk ? *handle : nullptr);
}

// The calls that only answer with a status.
#define STATUS_ONLY(name, ...)        \
    d2xx::Status name(__VA_ARGS__) {  \
        enter(#name);                 \
        return seen(#name, answer()); \
    }

STATUS_ONLY(FT_Close, d2xx::Handle)
STATUS_ONLY(FT_ResetDevice, d2xx::Handle)
STATUS_ONLY(FT_SetUSBParameters, d2xx::Handle, uint32_t, uint32_t)
STATUS_ONLY(FT_SetChars, d2xx::Handle, uint8_t, uint8_t, uint8_t, uint8_t)
STATUS_ONLY(FT_SetTimeouts, d2xx::Handle, uint32_t, uint32_t)
STATUS_ONLY(FT_SetLatencyTimer, d2xx::Handle, uint8_t)
STATUS_ONLY(FT_SetBitMode, d2xx::Handle, uint8_t, uint8_t)
#undef STATUS_ONLY

d2xx::Status FT_Purge(d2xx::Handle, uint32_t) {
    enter("FT_Purge");
    const d2xx::Status status = answer();
    if (status != d2xx::kOk) {
        --window.failed;
        ++window.failedPurges;
    }
    return seen("FT_Purge", status);
}

d2xx::Status FT_GetQueueStatus(d2xx::Handle, uint32_t* waiting) {
    enter("FT_GetQueueStatus");
    requirePointer("FT_GetQueueStatus", waiting);
    const d2xx::Status status = answer();
    if (status == d2xx::kOk) *waiting = limited(freeCount(0xFF), waitingLimit);
    return seen("FT_GetQueueStatus", status);
}

d2xx::Status FT_Read(d2xx::Handle, void* buffer, uint32_t wanted, uint32_t* got) {
    enter("FT_Read");
    requirePointer("FT_Read", got);
    requireRoom("FT_Read", buffer, wanted);
    bool odd = false;
    const d2xx::Status status = answer(&odd);
    if (status != d2xx::kOk) return seen("FT_Read", status, wanted);

    const uint32_t delivered = odd ? oddMoved(wanted) : wanted;
    script.fill(static_cast<uint8_t*>(buffer), delivered);
    *got = odd ? oddReport(delivered, wanted) : delivered;
    if (wanted == 1 && *got == 0) ++window.shortPrimitives;
    if (*got < wanted) ++window.shortCounts;
    return seen("FT_Read", d2xx::kOk, wanted, delivered, *got);
}

d2xx::Status FT_Write(d2xx::Handle, void* buffer, uint32_t count, uint32_t* sent) {
    enter("FT_Write");
    requirePointer("FT_Write", sent);
    requireRoom("FT_Write", buffer, count);
    bool odd = false;
    const d2xx::Status status = answer(&odd);
    if (status != d2xx::kOk) return seen("FT_Write", status, count, 0, 0, buffer);

    const uint32_t taken = odd ? oddMoved(count) : count;
    *sent = odd ? oddReport(taken, count) : taken;
    if (count == 12 && *sent < 12) ++window.shortPrimitives;
    if (*sent < count) ++window.shortCounts;
    return seen("FT_Write", d2xx::kOk, count, taken, *sent, buffer);
}

d2xx::Status FT_GetDeviceInfo(d2xx::Handle, uint32_t* type, uint32_t* id, char* serial,
                              char* description, void*) {
    enter("FT_GetDeviceInfo");
    requirePointer("FT_GetDeviceInfo", type);
    requireRoom("FT_GetDeviceInfo", serial, 16);
    requireRoom("FT_GetDeviceInfo", description, 64);
    const d2xx::Status status = answer();
    if (status != d2xx::kOk) return seen("FT_GetDeviceInfo", status);
    *type = freeCount(0x0F);
    if (id != nullptr) *id = 0x0108;
    copyText(serial, 16, "FZ000000");
    copyText(description, 64, "Fuzz driver channel");
    return seen("FT_GetDeviceInfo", d2xx::kOk);
}

}  // extern "C"
