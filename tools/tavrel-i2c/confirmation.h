// -y as in i2c-tools: without it a command that puts anything on the bus says
// what it will do and asks on the terminal; with no terminal to ask on, it
// refuses.
#pragma once

#include "request.h"

namespace tool {

// True when the command may go on; false after the refusal or the user's "no"
// has been reported (exit code kExitUsage).
bool confirmed(const Request& request);

}  // namespace tool
