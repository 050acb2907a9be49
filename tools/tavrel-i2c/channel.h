// The channel a command works on: chosen by index (-c) or serial number (-s),
// opened and initialised as an I2C master at the chosen rate, closed when the
// object goes.
#pragma once

#include "library.h"
#include "request.h"

namespace tool {

class Channel {
  public:
    explicit Channel(const Library& library) : library_(library) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False after reporting, for `command`, why the channel cannot be used.
    bool open(const ChannelChoice& choice, const char* command);

    // Initialises the open channel as an I2C master at its rate. Run again, it
    // resets the engine: a command the driver passed on only in part no
    // longer waits there for the rest of its bytes.
    FT_STATUS initialise() const;

    FT_HANDLE handle() const { return handle_; }
    uint32_t index() const { return index_; }
    const ChannelInfo& info() const { return info_; }

  private:
    bool find(const ChannelChoice& choice, const char* command);

    const Library& library_;
    FT_HANDLE handle_ = nullptr;
    uint32_t index_ = 0;
    uint32_t rate_ = 0;
    ChannelInfo info_ = {};
};

}  // namespace tool
