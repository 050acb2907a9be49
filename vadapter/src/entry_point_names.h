// The driver's 16 entry points by name, for the scenario's fault rules and
// the call log.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vd2xx {

// The order must match kEntryNames, since entryName and entryByName convert between the two by
// position alone.
enum class Entry {
    GetLibraryVersion,
    CreateDeviceInfoList,
    GetDeviceInfoList,
    Open,
    Close,
    ResetDevice,
    Purge,
    SetUSBParameters,
    SetChars,
    SetTimeouts,
    SetLatencyTimer,
    SetBitMode,
    GetQueueStatus,
    Read,
    Write,
    GetDeviceInfo,
};

// Must grow with the enum; it sizes the name table and bounds the search in entryByName.
constexpr size_t kEntryCount = 16;

constexpr std::array<std::string_view, kEntryCount> kEntryNames = {
    "FT_GetLibraryVersion",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoList",
    "FT_Open",
    "FT_Close",
    "FT_ResetDevice",
    "FT_Purge",
    "FT_SetUSBParameters",
    "FT_SetChars",
    "FT_SetTimeouts",
    "FT_SetLatencyTimer",
    "FT_SetBitMode",
    "FT_GetQueueStatus",
    "FT_Read",
    "FT_Write",
    "FT_GetDeviceInfo",
};

constexpr std::string_view entryName(Entry e) {
    return kEntryNames[static_cast<size_t>(e)];
}

// The match is exact, case and FT_ prefix included: "FT_Read" gives Entry::Read, while "Read"
// gives nullopt, which the caller has to handle.
inline std::optional<Entry> entryByName(std::string_view name) {
    for (size_t i = 0; i < kEntryCount; ++i) {
        if (kEntryNames[i] == name) return static_cast<Entry>(i);
    }
    return std::nullopt;
}

}  // namespace vd2xx
