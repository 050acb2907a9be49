// The channels the daemon holds, by serial number: each opened and set up
// once, when the daemon starts (--serial) or when a client first asks for it,
// and kept set up. A channel's lock serialises the requests of every client
// on its bus; different channels run side by side. A chip that is unplugged
// is closed, its requests fail, and it is taken up again, with the same
// settings, at the first request after a chip with its serial number is back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel_setup.h"
#include "library_api.h"
#include "listing.h"
#include "settings.h"

namespace i2cd {

class ChannelPool {
  public:
    explicit ChannelPool(const bus_access::LibraryApi& api) : api_(api) {}
    ChannelPool(const ChannelPool&) = delete;
    ChannelPool& operator=(const ChannelPool&) = delete;

    // A channel named by --serial: opened and set up now, or, when no chip has
    // the serial number, taken up when one appears.
    void hold(const std::string& serial, const bus_access::Settings& settings);

    // A client's open: the channel's id and details, or a failure with a
    // sentence (a settings conflict names the setting).
    FT_STATUS open(const bus_access::BusChoice& choice, const bus_access::Settings& asked,
                   uint32_t& id, bus_access::ChannelDetails& details, std::string& message);

    // Runs `work` on the channel's handle under its lock (the chip taken up
    // again first when it was unplugged). `ran` tells whether work was called.
    FT_STATUS run(uint32_t id, const std::function<FT_STATUS(FT_HANDLE)>& work, bool& ran,
                  std::string& message);

    // The channels as this process sees them, those held marked, and the
    // resolution of `choice` (the list request).
    bus_access::Listing list(const bus_access::BusChoice& choice);

    // I2C_InitChannel again on the channel, with its settings, under its lock.
    FT_STATUS set_up_again(uint32_t id, bool& ran, std::string& message);

    // Closes every channel (after the last request).
    void close_all();

  private:
    struct Held {
        std::string serial;
        bus_access::Settings settings;
        bus_access::ChannelDetails details;
        std::mutex lock;             // one request at a time on this bus
        FT_HANDLE handle = nullptr;  // null while the chip is away
    };

    Held* find(const std::string& serial);
    Held* at(uint32_t id);
    // Opens the chip with the held channel's serial and settings; under its lock.
    FT_STATUS take_up(Held& held, std::string& message);

    const bus_access::LibraryApi& api_;
    std::mutex lock_;  // the list, and opens one at a time
    std::deque<std::unique_ptr<Held>> held_;
};

}  // namespace i2cd
