// The channels and their bus numbers as the process that opens them sees
// them: the library's numbering functions (I2C_GetFirstBus, I2C_FindBus,
// I2C_BusChannel, I2C_GetNumChannels, I2C_GetChannelInfo), answered by the
// library in this process or from the daemon's. A chip that the daemon holds
// looks empty in the driver's list of every other process; the daemon's own
// list shows it whole, so a front that reaches its buses through the daemon
// resolves and lists them there, in the daemon's numbering.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_setup.h"
#include "library_api.h"

namespace bus_access {

struct ListedChannel {
    FT_STATUS infoStatus = FT_OK;  // of I2C_GetChannelInfo
    ChannelInfo info = {};         // the driver's record (ftHandle null)
    std::optional<uint32_t> bus;   // none when its number is a kernel adapter's
    bool held = false;             // the daemon holds the channel
};

// What one list request of the daemon answers: the channels, and the
// resolution of the choice it was asked with (a name: I2C_FindBus; the bus
// that the number or name leads to, or the first bus: I2C_BusChannel).
struct Listing {
    FT_STATUS firstStatus = FT_OK;
    uint32_t first = 0;
    FT_STATUS countStatus = FT_OK;
    std::vector<ListedChannel> channels;
    FT_STATUS findStatus = FT_OK;
    uint32_t foundBus = 0;
    FT_STATUS mapStatus = FT_OK;
    uint32_t mappedIndex = 0;
};

// The listing of this process's library for `choice`; `held` (may be empty)
// tells which serial numbers the caller holds.
Listing list_channels(const LibraryApi& api, const BusChoice& choice,
                      const std::function<bool(const std::string&)>& held = {});

// The numbering functions with the library's arguments and statuses.
class Numbering {
  public:
    virtual ~Numbering() = default;
    virtual FT_STATUS first_bus(uint32_t* first) = 0;
    virtual FT_STATUS find_bus(const std::string& name, uint32_t* bus) = 0;
    virtual FT_STATUS bus_channel(uint32_t bus, uint32_t* index) = 0;
    virtual FT_STATUS channel_count(uint32_t* count) = 0;
    virtual FT_STATUS channel_info(uint32_t index, ChannelInfo* info) = 0;
    // Whether the daemon holds channel `index` (never in this process's numbering).
    virtual bool held(uint32_t index) const = 0;
};

// The library of this process, called as each function is asked.
std::unique_ptr<Numbering> numbering_in_process(const LibraryApi& api);

// The daemon's numbering, asked once for `choice`: find_bus answers for the
// choice's name, bus_channel for the bus it leads to and for each listed
// channel's bus. On failure (no daemon answers, or an older daemon without
// the list request) `numbering` is null, with the status and a sentence.
struct DaemonNumbering {
    std::unique_ptr<Numbering> numbering;
    FT_STATUS status = FT_OK;
    std::string message;
};
DaemonNumbering numbering_through_daemon(const std::string& socket, const BusChoice& choice);

// The numbering that a listing answers (the daemon's, once decoded).
std::unique_ptr<Numbering> numbering_of(Listing listing, const BusChoice& choice);

}  // namespace bus_access
