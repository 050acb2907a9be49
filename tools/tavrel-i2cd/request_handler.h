// Carries one decoded request and builds its reply: the library call on the
// request's channel, and the reply's body, which has its full shape whatever
// the status.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "channels.h"
#include "library_api.h"
#include "protocol.h"

namespace i2cd {

// `opened`: the channel ids this connection has opened, the only ones it may use.
std::vector<uint8_t> handle_request(bus_access::protocol::Request& request,
                                    const bus_access::LibraryApi& api, ChannelPool& channels,
                                    std::set<uint32_t>& opened);

}  // namespace i2cd
