// The channel a command works on: I2CBUS resolved in the numbering of the
// process that opens the chip (a bus number, or a serial number or
// description), then opened and set up as an I2C master at the chosen rate
// through the bus access: in this process or through the daemon. Closed (or
// given back to the daemon) when the object goes. Resolving reads the
// driver's list only: nothing reaches the bus.
#pragma once

#include <memory>
#include <string>

#include "access.h"
#include "bus.h"
#include "library.h"
#include "listing.h"
#include "request.h"

namespace tool {

class Channel {
  public:
    Channel(const Library& library, const Access& access, bus_access::Numbering& numbering)
        : library_(library), access_(access), numbering_(numbering) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Finds the channel of I2CBUS. False after reporting, for `command`, why
    // there is none.
    bool resolve(const ChannelChoice& choice, const char* command);

    // Opens and sets up the resolved channel. False after reporting why not.
    bool open(const char* command);

    // Sets the open channel up again as an I2C master with its settings: a
    // command the driver passed on only in part no longer waits in the engine
    // for the rest of its bytes.
    FT_STATUS initialise() const { return bus_->set_up_again(); }

    // The open channel's bus services.
    bus_access::Bus& link() const { return *bus_; }
    uint32_t index() const { return index_; }
    uint32_t bus() const { return bus_number_; }
    const ChannelInfo& info() const { return info_; }
    // "bus 4 (VA000001)": how messages and questions name the channel.
    std::string words() const;

  private:
    void report_open_failure(const char* command, const bus_access::Opened& opened) const;

    const Library& library_;
    const Access& access_;
    bus_access::Numbering& numbering_;
    ChannelChoice choice_;
    std::unique_ptr<bus_access::Bus> bus_;
    uint32_t index_ = 0;
    uint32_t bus_number_ = 0;
    ChannelInfo info_ = {};
};

}  // namespace tool
