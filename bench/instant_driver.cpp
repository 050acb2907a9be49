// The instant driver: a shared library with the D2XX driver's file name and
// its 16 entry points that answers every call at once, so that a benchmark
// loaded against it measures the library's own cost. One type 8 device.
// Writes take every byte. Reads deliver every byte asked for: first the
// engine's answer 0xFA, opcode to a bad opcode written on its own (what the
// library's synchronisation waits for), then zeros, which the library reads
// as acknowledge bits of 0 and as data. A write that begins with a bad opcode
// and goes on (the frame of a checked transaction) is answered as the engine
// would: an echo for each bad opcode (0xAA or 0xAB, wherever it stands), an
// acknowledge (0) for each single bit read, kDataByte for each byte read, and
// the idle bus's levels (all high) for each pin read.
//
// For the benchmarks that keep the driver's own cost out of the library's,
// the driver records the calls that move bytes (instant_record.h): a
// benchmark then replays them on the driver alone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "driver_interface/d2xx_entry_points.h"
#include "driver_interface/mpsse_opcodes.h"
#include "instant_record.h"

namespace {

d2xx::Handle const kHandle = reinterpret_cast<d2xx::Handle>(instant::kHandle);
constexpr uint32_t kType = 8;
constexpr uint32_t kId = 0x00000108;
constexpr const char* kSerial = "IN000001";
constexpr const char* kDescription = "Instant driver";

// A byte read in a checked transaction answers 32: a block read takes it for
// a count it accepts (the most bytes a block holds); as data any value does.
constexpr uint8_t kDataByte = 32;
// The bit count byte of a bit read of eight bits (the count less one).
constexpr uint8_t kEightBits = 7;

// Bytes the host may read before the zeros: the engine's answers.
std::vector<uint8_t> pending;
size_t pendingAt = 0;  // the next byte to deliver

bool isBadOpcode(uint8_t byte) {
    return byte == 0xAA || byte == 0xAB;
}

void clearPending() {
    pending.clear();
    pendingAt = 0;
}

// The answers to a stream of the commands the library sends: a single bit
// read answers an acknowledge, eight bits kDataByte, pin reads an idle bus,
// bad opcodes their echo.
void answerStream(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count;) {
        const uint8_t opcode = bytes[i++];
        const int parameters = mpsse::kModelledParameters[opcode];
        if (parameters < 0) {
            pending.push_back(mpsse::kBadCommand);
            pending.push_back(opcode);
            continue;
        }
        if (opcode >= mpsse::kFirstShift && opcode <= mpsse::kLastShift &&
            (opcode & mpsse::kFlagShiftIn) != 0) {
            const bool wholeByte = i < count && bytes[i] == kEightBits;
            pending.push_back(wholeByte ? kDataByte : 0x00);
        }
        i += static_cast<uint32_t>(parameters);
        if (opcode == mpsse::kReadLowPins || opcode == mpsse::kReadHighPins) {
            pending.push_back(0xFF);
        }
    }
}

struct RecordedCall {
    uint8_t call;
    uint32_t count;
    std::vector<uint8_t> bytes;
};
bool recording = false;
std::vector<RecordedCall> recorded;

void record(uint8_t call, const void* bytes, uint32_t count) {
    if (!recording) return;
    RecordedCall entry{call, count, {}};
    if (bytes != nullptr) {
        const auto* from = static_cast<const uint8_t*>(bytes);
        entry.bytes.assign(from, from + count);
    }
    recorded.push_back(std::move(entry));
}

void copyText(char* to, size_t room, const char* text) {
    std::memset(to, 0, room);
    std::memcpy(to, text, std::min(std::strlen(text), room - 1));
}

}  // namespace

#define INSTANT_EXPORT extern "C" __attribute__((visibility("default")))

INSTANT_EXPORT void instant_record(int on) {
    recording = on != 0;
    if (recording) recorded.clear();
}

INSTANT_EXPORT uint32_t instant_recorded_count() {
    return static_cast<uint32_t>(recorded.size());
}

INSTANT_EXPORT bool instant_recorded_call(uint32_t index, uint8_t* call, uint32_t* count,
                                          const uint8_t** bytes) {
    if (index >= recorded.size()) return false;
    *call = recorded[index].call;
    *count = recorded[index].count;
    *bytes = recorded[index].bytes.data();
    return true;
}

d2xx::Status D2XX_STANDIN_CALL FT_GetLibraryVersion(uint32_t* version) {
    if (version == nullptr) return d2xx::kInvalidParameter;
    *version = 0x00010000;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_CreateDeviceInfoList(uint32_t* count) {
    if (count == nullptr) return d2xx::kInvalidParameter;
    *count = 1;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_GetDeviceInfoList(d2xx::DeviceRecord* list, uint32_t* count) {
    if (list == nullptr || count == nullptr) return d2xx::kInvalidParameter;
    if (*count == 0) return d2xx::kOk;
    d2xx::DeviceRecord record{};
    record.Flags = 0x2;  // high speed
    record.Type = kType;
    record.ID = kId;
    record.LocId = 0x11;
    copyText(record.SerialNumber, sizeof record.SerialNumber, kSerial);
    copyText(record.Description, sizeof record.Description, kDescription);
    list[0] = record;
    *count = 1;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_Open(int deviceNumber, d2xx::Handle* handle) {
    if (handle == nullptr) return d2xx::kInvalidParameter;
    if (deviceNumber != 0) return d2xx::kDeviceNotFound;
    clearPending();
    *handle = kHandle;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_Close(d2xx::Handle handle) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_ResetDevice(d2xx::Handle handle) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    clearPending();
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_Purge(d2xx::Handle handle, uint32_t mask) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    record(instant::kPurge, nullptr, mask);
    if ((mask & 1) != 0) clearPending();
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_SetUSBParameters(d2xx::Handle handle, uint32_t, uint32_t) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_SetChars(d2xx::Handle handle, uint8_t, uint8_t, uint8_t,
                                           uint8_t) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_SetTimeouts(d2xx::Handle handle, uint32_t, uint32_t) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_SetLatencyTimer(d2xx::Handle handle, uint8_t) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_SetBitMode(d2xx::Handle handle, uint8_t, uint8_t) {
    return handle == kHandle ? d2xx::kOk : d2xx::kInvalidHandle;
}

d2xx::Status D2XX_STANDIN_CALL FT_GetQueueStatus(d2xx::Handle handle, uint32_t* waiting) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    if (waiting == nullptr) return d2xx::kInvalidParameter;
    record(instant::kQueueStatus, nullptr, 0);
    *waiting = static_cast<uint32_t>(pending.size() - pendingAt);
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_Read(d2xx::Handle handle, void* buffer, uint32_t wanted,
                                       uint32_t* got) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    if ((buffer == nullptr && wanted > 0) || got == nullptr) return d2xx::kInvalidParameter;
    record(instant::kRead, nullptr, wanted);
    auto* out = static_cast<uint8_t*>(buffer);
    const auto answered =
        static_cast<uint32_t>(std::min<size_t>(wanted, pending.size() - pendingAt));
    if (answered > 0) std::memcpy(out, pending.data() + pendingAt, answered);
    pendingAt += answered;
    if (pendingAt == pending.size()) clearPending();
    std::memset(out + answered, 0, wanted - answered);
    *got = wanted;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_Write(d2xx::Handle handle, void* buffer, uint32_t count,
                                        uint32_t* sent) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    if ((buffer == nullptr && count > 0) || sent == nullptr) return d2xx::kInvalidParameter;
    record(instant::kWrite, buffer, count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (count >= 1 && isBadOpcode(bytes[0])) answerStream(bytes, count);
    *sent = count;
    return d2xx::kOk;
}

d2xx::Status D2XX_STANDIN_CALL FT_GetDeviceInfo(d2xx::Handle handle, uint32_t* type, uint32_t* id,
                                                char* serial, char* description, void*) {
    if (handle != kHandle) return d2xx::kInvalidHandle;
    if (type != nullptr) *type = kType;
    if (id != nullptr) *id = kId;
    if (serial != nullptr) copyText(serial, 16, kSerial);
    if (description != nullptr) copyText(description, 64, kDescription);
    return d2xx::kOk;
}
