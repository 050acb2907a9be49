// Errors on standard error: the command, the status by name, the likely cause.
#pragma once

#include <string>

#include "library.h"

namespace tool {

// "tavrel-i2c: COMMAND: TEXT" on standard error.
void report(const char* command, const std::string& text);

// The status's name and the library's sentence for it: what it most likely
// means and what to do ("FT_DEVICE_NOT_FOUND: no device acknowledged ...").
std::string status_failure(const Library& library, FT_STATUS status);

}  // namespace tool
