// Which way tavrel-i2c reaches its buses: through the daemon tavrel-i2cd
// when its socket exists (TAVREL_I2CD_SOCKET, else the user's, else the
// system's), unless --no-daemon; else by opening the chip in this process.
// Bus numbers, serial numbers, statuses and texts mean the same either way.
#pragma once

#include <memory>
#include <string>

#include "library.h"
#include "listing.h"
#include "request.h"

namespace tool {

struct Access {
    bool daemon = false;   // through tavrel-i2cd
    bool refused = false;  // --no-daemon
    std::string socket;    // the daemon's socket, as looked for
};

Access choose_access(const Request& request);

// The numbering the command resolves I2CBUS in and lists from: the library's
// in this process, or the daemon's (asked once, for the request's I2CBUS).
// Null after reporting, for `command`, that the daemon could not be asked.
std::unique_ptr<bus_access::Numbering> numbering_for(const Library& library, const Access& access,
                                                     const Request& request, const char* command);

}  // namespace tool
