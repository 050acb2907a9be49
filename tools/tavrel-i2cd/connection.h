// One client's connection: its requests read, decoded and carried one after
// another, each reply written before the next request is read. A malformed or
// oversize request gets a refusal and ends the connection; so does a client
// that goes away, whose request in hand is carried whole all the same.
#pragma once

#include "channels.h"
#include "library_api.h"

namespace i2cd {

// Serves the connection until the client closes it or it is refused; closes `fd`.
void serve_connection(int fd, const bus_access::LibraryApi& api, ChannelPool& channels);

}  // namespace i2cd
