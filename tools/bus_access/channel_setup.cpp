/*
 * Turns a bus choice (a name, a number or neither) into a channel index, and opens a channel with
 * the front's settings applied. Resolution goes from name to bus number to list index, and the
 * index is what the open call takes. Library calls go through a function table in which some
 * entries may be null: missing numbering functions are replaced by a walk over the channel list,
 * while a missing stretch limit matters only when a non-default one is asked for.
 */
#include "channel_setup.h"

#include <cstring>

namespace bus_access {
namespace {

// A text that fills its field has no terminating zero, so the field's size caps the length and the
// next field is never read.
std::string bounded(const char* field, size_t size) {
    return {field, strnlen(field, size)};
}

// Falls back to 0 both when the function is absent and when it fails.
uint32_t first_bus(const LibraryApi& api) {
    uint32_t first = 0;
    if (api.GetFirstBus != nullptr && api.GetFirstBus(&first) == FT_OK) return first;
    return 0;
}

// Without the library's bus numbering: channels from the first bus number in list order.
FT_STATUS index_of_bus(const LibraryApi& api, uint32_t bus, uint32_t& index) {
    if (api.BusChannel != nullptr) return api.BusChannel(bus, &index);
    const uint32_t first = first_bus(api);
    uint32_t count = 0;
    const FT_STATUS listed = api.GetNumChannels(&count);
    if (listed != FT_OK) return listed;
    // The first test keeps the unsigned subtraction from wrapping. With first 10 and count 2, bus
    // 11 gives index 1 and bus 12 is not found.
    if (bus < first || bus - first >= count) return FT_DEVICE_NOT_FOUND;
    index = bus - first;
    return FT_OK;
}

FT_STATUS bus_of_name(const LibraryApi& api, const std::string& name, uint32_t& bus) {
    if (api.FindBus != nullptr) return api.FindBus(name.c_str(), &bus);
    uint32_t count = 0;
    const FT_STATUS listed = api.GetNumChannels(&count);
    if (listed != FT_OK) return listed;
    uint32_t matches = 0;
    for (uint32_t index = 0; index < count; ++index) {
        ChannelInfo info = {};
        // An unreadable record is skipped but still uses up its bus number.
        if (api.GetChannelInfo(index, &info) != FT_OK) continue;
        // One test for both fields, so a channel whose serial and description are equal counts
        // once.
        if (record_serial(info) == name || record_description(info) == name) {
            ++matches;
            bus = first_bus(api) + index;
        }
    }
    if (matches == 0) return FT_DEVICE_NOT_FOUND;
    // With several matches `bus` holds the last one; callers must go by the status.
    return matches == 1 ? FT_OK : FT_INVALID_ARGS;
}

}  // namespace

std::string record_serial(const ChannelInfo& info) {
    return bounded(info.SerialNumber, sizeof info.SerialNumber);
}

std::string record_description(const ChannelInfo& info) {
    return bounded(info.Description, sizeof info.Description);
}

// `index` is meaningful only on FT_OK, and other failures leave `message` as it was.
FT_STATUS resolve_channel(const LibraryApi& api, const BusChoice& choice, uint32_t& index,
                          uint32_t& bus, std::string& message) {
    if (!choice.name.empty()) {
        const FT_STATUS found = bus_of_name(api, choice.name, bus);
        if (found == FT_DEVICE_NOT_FOUND) {
            message = "no channel has the serial number or description '" + choice.name + "'";
        } else if (found == FT_INVALID_ARGS) {
            message = "more than one channel has the serial number or description '" + choice.name +
                      "': name it by its serial number";
        }
        if (found != FT_OK) return found;
    } else {
        bus = choice.bus ? *choice.bus : first_bus(api);
    }
    const FT_STATUS located = index_of_bus(api, bus, index);
    if (located == I2C_STATUS_KERNEL_BUS) {
        message = "bus " + std::to_string(bus) + " is the kernel's /dev/i2c-" +
                  std::to_string(bus) + ", not a channel of a USB bridge chip";
    } else if (located == FT_DEVICE_NOT_FOUND) {
        message = "there is no channel with the bus number " + std::to_string(bus);
    }
    return located;
}

// Leaves the handle open on failure; closing it is up to the caller.
FT_STATUS set_up_channel(const LibraryApi& api, FT_HANDLE handle, const Settings& settings,
                         std::string& message) {
    ChannelConf conf = {};
    conf.clockRate = settings.clockRate;
    conf.latencyTimer = settings.latencyTimer;
    conf.options = settings.options;
    const FT_STATUS initialised = api.InitChannel(handle, &conf);
    if (initialised != FT_OK) {
        message = "the channel cannot be set up (" + describe(settings) + ")";
        return initialised;
    }
    // The default needs no call, so a library without the function still works with it.
    if (settings.stretchLimitUs == kDefaultStretchLimitUs) return FT_OK;
    if (api.SetStretchLimit == nullptr) {
        message = "this library has no stretch limit (I2C_SetStretchLimit)";
        return FT_NOT_SUPPORTED;
    }
    const FT_STATUS limited = api.SetStretchLimit(handle, settings.stretchLimitUs);
    if (limited != FT_OK) {
        message =
            "the stretch limit of " + std::to_string(settings.stretchLimitUs) + " us cannot be set";
    }
    return limited;
}

FT_STATUS open_channel(const LibraryApi& api, uint32_t index, const Settings& settings,
                       FT_HANDLE& handle, std::string& message) {
    handle = nullptr;
    const FT_STATUS opened = api.OpenChannel(index, &handle);
    if (opened != FT_OK) {
        message = "channel " + std::to_string(index) + " cannot be opened";
        handle = nullptr;
        return opened;
    }
    const FT_STATUS ready = set_up_channel(api, handle, settings, message);
    if (ready != FT_OK) {
        // The setup's status is returned, not the close's, and the caller gets a null handle with
        // nothing to close.
        api.CloseChannel(handle);
        handle = nullptr;
    }
    return ready;
}

}  // namespace bus_access
