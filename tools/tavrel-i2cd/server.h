// The daemon's main loop: accepts connections and gives each a thread of its
// own until SIGTERM (or SIGINT). Then it stops accepting, lets each
// connection finish the request in hand and send its reply, and returns.
#pragma once

#include "channels.h"
#include "library_api.h"

namespace i2cd {

// Blocks SIGTERM, SIGINT and SIGPIPE for every thread to come; call first.
void take_signals();

// Serves until the end is asked for. False with `error` when waiting fails.
bool serve(int listener, const bus_access::LibraryApi& api, ChannelPool& channels,
           std::string& error);

}  // namespace i2cd
