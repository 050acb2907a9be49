// Channel 0 opened and initialised through the library for the benchmarks,
// closed again at the end.
#pragma once

#include <string>

#include "tavrel_i2c.h"

namespace bench {

class ChannelSession {
  public:
    explicit ChannelSession(const ChannelConf& conf);
    ~ChannelSession();
    ChannelSession(const ChannelSession&) = delete;
    ChannelSession& operator=(const ChannelSession&) = delete;

    FT_HANDLE handle() const { return handle_; }
    // "" when the channel is open and initialised, else what failed.
    const std::string& error() const { return error_; }

  private:
    FT_HANDLE handle_ = nullptr;
    std::string error_;
};

}  // namespace bench
