// The instant driver: a shared library with the D2XX driver's file name and
// its 16 entry points that answers every call at once, so that a benchmark
// loaded against it measures the library's own cost. One type 8 device.
// Writes take every byte. Reads deliver every byte asked for: first the
// engine's answer 0xFA, opcode to a bad opcode written on its own (what the
// library's synchronisation waits for), then zeros, which the library reads
// as acknowledge bits of 0 and as data.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tavrel_i2c.h"

#define INSTANT_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

FT_HANDLE const kHandle = reinterpret_cast<FT_HANDLE>(0x100);
constexpr uint32_t kType = 8;
constexpr uint32_t kId = 0x00000108;
constexpr const char* kSerial = "IN000001";
constexpr const char* kDescription = "Instant driver";

// Bytes the host may read before the zeros: echoes of bad opcodes.
uint8_t pending[64];
uint32_t pendingLength = 0;

bool isBadOpcode(uint8_t byte) {
    return byte == 0xAA || byte == 0xAB;
}

void copyText(char* to, size_t room, const char* text) {
    std::memset(to, 0, room);
    std::memcpy(to, text, std::min(std::strlen(text), room - 1));
}

}  // namespace

INSTANT_ENTRY FT_STATUS FT_GetLibraryVersion(uint32_t* version) {
    if (version == nullptr) return FT_INVALID_PARAMETER;
    *version = 0x00010000;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    if (count == nullptr) return FT_INVALID_PARAMETER;
    *count = 1;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_GetDeviceInfoList(ChannelInfo* list, uint32_t* count) {
    if (list == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
    if (*count == 0) return FT_OK;
    ChannelInfo record{};
    record.Flags = 0x2;  // high speed
    record.Type = kType;
    record.ID = kId;
    record.LocId = 0x11;
    copyText(record.SerialNumber, sizeof record.SerialNumber, kSerial);
    copyText(record.Description, sizeof record.Description, kDescription);
    list[0] = record;
    *count = 1;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (deviceNumber != 0) return FT_DEVICE_NOT_FOUND;
    pendingLength = 0;
    *handle = kHandle;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_Close(FT_HANDLE handle) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    pendingLength = 0;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    if ((mask & 1) != 0) pendingLength = 0;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t, uint32_t) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_SetChars(FT_HANDLE handle, uint8_t, uint8_t, uint8_t, uint8_t) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t, uint32_t) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t, uint8_t) {
    return handle == kHandle ? FT_OK : FT_INVALID_HANDLE;
}

INSTANT_ENTRY FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* waiting) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    if (waiting == nullptr) return FT_INVALID_PARAMETER;
    *waiting = pendingLength;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t wanted, uint32_t* got) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    if ((buffer == nullptr && wanted > 0) || got == nullptr) return FT_INVALID_PARAMETER;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t echoed = std::min(wanted, pendingLength);
    std::memcpy(out, pending, echoed);
    std::memmove(pending, pending + echoed, pendingLength - echoed);
    pendingLength -= echoed;
    std::memset(out + echoed, 0, wanted - echoed);
    *got = wanted;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count,
                                 uint32_t* sent) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    if ((buffer == nullptr && count > 0) || sent == nullptr) return FT_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (count == 1 && isBadOpcode(bytes[0]) && pendingLength + 2 <= sizeof pending) {
        pending[pendingLength++] = 0xFA;
        pending[pendingLength++] = bytes[0];
    }
    *sent = count;
    return FT_OK;
}

INSTANT_ENTRY FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                         char* serial, char* description, void*) {
    if (handle != kHandle) return FT_INVALID_HANDLE;
    if (type != nullptr) *type = kType;
    if (id != nullptr) *id = kId;
    if (serial != nullptr) copyText(serial, 16, kSerial);
    if (description != nullptr) copyText(description, 64, kDescription);
    return FT_OK;
}
