// Finding a channel by bus number or name in the library's one numbering, and
// opening and setting it up: the steps that the in-process bus and the daemon
// share, so that a choice means the same channel on both paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library_api.h"
#include "settings.h"

namespace bus_access {

// A bus number, or a name (a serial number or a description); neither: the
// first channel.
struct BusChoice {
    std::optional<uint32_t> bus;
    std::string name;
};

// What a front may show of the channel it reached.
struct ChannelDetails {
    uint32_t bus = 0;
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t locId = 0;
    std::string serial;
    std::string description;
    Settings settings;  // as the channel is set up
};

// The channel index and bus number that `choice` names. FT_DEVICE_NOT_FOUND
// for no such channel, I2C_STATUS_KERNEL_BUS for a kernel adapter's number,
// FT_INVALID_ARGS for a name that more than one channel has; `message` then
// says which.
FT_STATUS resolve_channel(const LibraryApi& api, const BusChoice& choice, uint32_t& index,
                          uint32_t& bus, std::string& message);

// The serial number and description of the channel record (fields that the
// driver may fill without a terminating NUL).
std::string record_serial(const ChannelInfo& info);
std::string record_description(const ChannelInfo& info);

// Opens channel `index` and sets it up with `settings` (all of them given).
// On failure nothing stays open and `message` says which step failed.
FT_STATUS open_channel(const LibraryApi& api, uint32_t index, const Settings& settings,
                       FT_HANDLE& handle, std::string& message);

// Sets up an open channel: I2C_InitChannel, and the stretch limit where one is asked for.
FT_STATUS set_up_channel(const LibraryApi& api, FT_HANDLE handle, const Settings& settings,
                         std::string& message);

}  // namespace bus_access
