// The channel a command works on: I2CBUS resolved through the library's bus
// numbering (a bus number, or a serial number or description), then opened
// and initialised as an I2C master at the chosen rate, closed when the object
// goes. Resolving reads the driver's list only: nothing reaches the bus.
#pragma once

#include <string>

#include "library.h"
#include "request.h"

namespace tool {

class Channel {
  public:
    explicit Channel(const Library& library) : library_(library) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Finds the channel of I2CBUS. False after reporting, for `command`, why
    // there is none.
    bool resolve(const ChannelChoice& choice, const char* command);

    // Opens and initialises the resolved channel. False after reporting why not.
    bool open(const char* command);

    // Initialises the open channel as an I2C master at its rate. Run again, it
    // resets the engine: a command the driver passed on only in part no
    // longer waits there for the rest of its bytes.
    FT_STATUS initialise() const;

    FT_HANDLE handle() const { return handle_; }
    uint32_t index() const { return index_; }
    uint32_t bus() const { return bus_; }
    const ChannelInfo& info() const { return info_; }
    // "bus 4 (VA000001)": how messages and questions name the channel.
    std::string words() const;

  private:
    const Library& library_;
    ChannelChoice choice_;
    FT_HANDLE handle_ = nullptr;
    uint32_t index_ = 0;
    uint32_t bus_ = 0;
    ChannelInfo info_ = {};
};

}  // namespace tool
