// The fuzz target: one input is a sequence of public calls of the library
// and the script of the driver that answers them (encoding in README.md).
//
//   bytes 0 and 1   length P of the call program, little-endian
//   next P bytes    the call program: an operation byte, a flags byte and the
//                   operation's arguments, again and again
//   the rest        the driver's script (script_driver.h)
//
// Besides the sanitizers' own findings, every public call is checked for a
// success that hides a failure: FT_OK after a driver call failed (the purge at
// the head of a device write excepted, whose status is not looked at), on the
// byte-by-byte paths FT_OK after a short primitive, on the fast path FT_OK
// after a write the driver cut or replies it delivered short, and a device
// transfer's FT_OK with less than the whole transfer counted. A null
// out-parameter must be refused with status 6 before any driver call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "infra.h"
#include "script_driver.h"
#include "tavrel_i2c.h"

namespace {

constexpr size_t kMaxOperations = 64;
constexpr uint32_t kMaxLength = 4096;

// The call program, read once from the front; reads past its end give zeros.
class Program {
  public:
    Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t{byte()} << (8 * i);
        return w;
    }
    // A small value mostly; 0xFF: a 32-bit value follows.
    uint32_t smallOrWide() {
        const uint8_t b = byte();
        return b == 0xFF ? word() : b;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

enum Operation : uint8_t {
    kCount,
    kInfo,
    kOpen,
    kInit,
    kWrite,
    kRead,
    kGpioWrite,
    kGpioRead,
    kClose,
    kLifetime,
    kFailAllocation,
    kTestFunction,
    kOperations
};

const char* const kNames[kOperations] = {
    "I2C_GetNumChannels", "I2C_GetChannelInfo", "I2C_OpenChannel", "I2C_InitChannel",
    "I2C_DeviceWrite",    "I2C_DeviceRead",     "FT_WriteGPIO",    "FT_ReadGPIO",
    "I2C_CloseChannel",   "Init_libMPSSE",      "allocation",      "Infra_TestFunction"};

// TAVREL_FUZZ_TRACE set: every call and its status go to standard error, to
// read what an input does.
bool trace = false;

[[noreturn]] void finding(const char* call, const char* what) {
    std::fprintf(stderr, "fuzz target: %s: %s\n", call, what);
    std::abort();
}

// What one input works with: the handle of its latest successful open.
struct Session {
    FT_HANDLE opened = nullptr;
    bool open = false;

    // Flags bits 0 and 1: the handle a call gets.
    FT_HANDLE handle(uint8_t flags) const {
        switch (flags & 3) {
            case 2:
                return nullptr;
            case 3:
                return reinterpret_cast<FT_HANDLE>(0xBAD0);  // never opened
            default:
                return opened;
        }
    }
};

// Flags bit 2 asks for a null pointer in the call's out-parameter or buffer,
// bit 3 for a null count pointer (device transfers).
constexpr uint8_t kNullPointer = 0x04;
constexpr uint8_t kNullCount = 0x08;
constexpr uint8_t kWideOptions = 0x10;

template <typename T>
T* maybeNull(uint8_t flags, uint8_t bit, T* pointer) {
    return (flags & bit) != 0 ? nullptr : pointer;
}

bool takesFastPath(uint32_t options) {
    return (options & (XFER_FAST_BYTES | XFER_FAST_BITS)) != 0;
}

// The caller's buffer of a device transfer, exactly as large as the call
// needs: `length` bytes, or `length` bits with XFER_FAST_BITS.
std::unique_ptr<uint8_t[]> transferBuffer(uint32_t length, uint32_t options, size_t* size) {
    const bool bits = takesFastPath(options) && (options & XFER_FAST_BITS) != 0;
    *size = bits ? (length + 7) / 8 : length;
    auto buffer = std::make_unique<uint8_t[]>(*size);
    for (size_t i = 0; i < *size; ++i)
        buffer[i] = static_cast<uint8_t>(i * 37 + 11);
    return buffer;
}

struct Outcome {
    FT_STATUS status = FT_OK;
    bool checked = true;          // a status to check against the driver's answers
    bool purgeIgnored = false;    // the device write does not look at its purge
    bool countsCompared = false;  // byte-by-byte paths: short primitives must fail
    bool fastPath = false;        // fast transfers: a short write or reply must fail
    bool nullOut = false;         // a null out-parameter: status 6, no driver call
};

Outcome run(Operation op, Program& p, Session& s) {
    const uint8_t flags = p.byte();
    Outcome out;
    switch (op) {
        case kCount: {
            uint32_t channels = 0;
            out.status = I2C_GetNumChannels(maybeNull(flags, kNullPointer, &channels));
            break;
        }
        case kInfo: {
            ChannelInfo record{};
            const uint32_t index = p.smallOrWide();
            out.status = I2C_GetChannelInfo(index, maybeNull(flags, kNullPointer, &record));
            break;
        }
        case kOpen: {
            FT_HANDLE handle = nullptr;
            const uint32_t index = p.smallOrWide();
            out.status = I2C_OpenChannel(index, maybeNull(flags, kNullPointer, &handle));
            if (out.status == FT_OK) {
                s.opened = handle;
                s.open = true;
            }
            break;
        }
        case kInit: {
            ChannelConf conf{};
            conf.clockRate = p.word();
            conf.latencyTimer = p.byte();
            conf.options = p.byte();
            if ((flags & kWideOptions) != 0) conf.options |= p.word();
            out.status = I2C_InitChannel(s.handle(flags), maybeNull(flags, kNullPointer, &conf));
            break;
        }
        case kWrite:
        case kRead: {
            uint32_t address = p.smallOrWide();
            uint32_t length = p.byte();
            if (length == 0xFF) length = (p.byte() | (uint32_t{p.byte()} << 8)) % (kMaxLength + 1);
            uint32_t options = p.byte();
            if ((flags & kWideOptions) != 0) options |= p.word();
            size_t size = 0;
            auto buffer = transferBuffer(length, options, &size);
            uint32_t transferred = 0;
            uint32_t* count = maybeNull(flags, kNullCount, &transferred);
            uint8_t* data = maybeNull(flags, kNullPointer, buffer.get());
            out.status =
                op == kWrite
                    ? I2C_DeviceWrite(s.handle(flags), address, length, data, count, options)
                    : I2C_DeviceRead(s.handle(flags), address, length, data, count, options);
            out.purgeIgnored = op == kWrite;
            out.countsCompared = !takesFastPath(options);
            out.fastPath = takesFastPath(options);
            // A transfer that succeeds reports all of it: the bytes, or on the
            // fast path the length given (write) or the bits clocked in (read).
            if (out.status == FT_OK && count != nullptr) {
                const bool bits = (options & XFER_FAST_BITS) != 0;
                const uint32_t whole =
                    op == kRead && takesFastPath(options) && !bits ? length * 8 : length;
                if (transferred != whole) finding(kNames[op], "FT_OK with a partial count");
            }
            break;
        }
        case kGpioWrite: {
            const uint8_t dir = p.byte();
            const uint8_t value = p.byte();
            out.status = FT_WriteGPIO(s.handle(flags), dir, value);
            break;
        }
        case kGpioRead: {
            uint8_t levels = 0;
            out.nullOut = (flags & kNullPointer) != 0;
            out.status = FT_ReadGPIO(s.handle(flags), maybeNull(flags, kNullPointer, &levels));
            out.countsCompared = true;
            break;
        }
        case kClose:
            out.status = I2C_CloseChannel(s.handle(flags));
            if ((flags & 3) < 2) s.open = false;
            break;
        case kLifetime:
            // One more reference on the driver, given back at once.
            Init_libMPSSE();
            Cleanup_libMPSSE();
            out.checked = false;
            break;
        case kFailAllocation:
            // The nth allocation from now on fails (0: none).
            Infra_FailNthAllocation(flags & 7);
            out.checked = false;
            break;
        case kTestFunction: {
            const auto value = static_cast<int32_t>(p.word());
            int32_t result = 0;
            out.status = Infra_TestFunction(value, maybeNull(flags, kNullPointer, &result));
            out.nullOut = (flags & kNullPointer) != 0;
            if (!out.nullOut &&
                (out.status != FT_OK ||
                 result != static_cast<int32_t>(static_cast<uint32_t>(value) + 100u))) {
                finding(kNames[op], "wrong result");
            }
            break;
        }
        case kOperations:
            break;
    }
    return out;
}

void check(Operation op, const Outcome& out, const FuzzDriverWindow& seen) {
    if (out.nullOut && (out.status != FT_INVALID_PARAMETER || seen.calls != 0)) {
        finding(kNames[op],
                "a null out-parameter not refused with status 6 before any driver call");
    }
    if (!out.checked || out.status != FT_OK) return;
    if (seen.failed > 0 || (!out.purgeIgnored && seen.failedPurges > 0)) {
        finding(kNames[op], "FT_OK although a driver call failed");
    }
    if (out.countsCompared && seen.shortPrimitives > 0) {
        finding(kNames[op], "FT_OK although a primitive moved fewer bytes than asked");
    }
    if (out.fastPath && seen.shortCounts > 0) {
        finding(kNames[op],
                "FT_OK on the fast path although the driver took fewer bytes than "
                "the stream or delivered fewer replies than asked");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    trace = std::getenv("TAVREL_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t programLength = std::min<size_t>(data[0] | (size_t{data[1]} << 8), size - 2);
    const uint8_t* programBytes = data + 2;
    const uint8_t* scriptBytes = programBytes + programLength;
    fuzz_driver_begin(scriptBytes, size - 2 - programLength);

    Program program(programBytes, programLength);
    Session session;
    for (size_t n = 0; n < kMaxOperations && program.more(); ++n) {
        const auto op = static_cast<Operation>(program.byte() % kOperations);
        fuzz_driver_mark();
        const Outcome out = run(op, program, session);
        const FuzzDriverWindow seen = fuzz_driver_mark();
        if (trace) {
            std::fprintf(stderr, "%s: status %u, %llu driver calls, %llu failed\n", kNames[op],
                         out.status, static_cast<unsigned long long>(seen.calls),
                         static_cast<unsigned long long>(seen.failed + seen.failedPurges));
        }
        check(op, out, seen);
    }

    // Nothing may outlive the input: the channel is closed, heap faults are off.
    if (session.open) I2C_CloseChannel(session.opened);
    Infra_FailNthAllocation(0);
    return 0;
}
