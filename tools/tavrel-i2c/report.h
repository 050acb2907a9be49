// Errors on standard error: the command, the status by name, the likely cause.
#pragma once

#include <string>

#include "library.h"

namespace tool {

// "tavrel-i2c: COMMAND: TEXT" on standard error.
void report(const char* command, const std::string& text);

// The status's name and what it most likely means for a transfer to or from
// `address`: "FT_DEVICE_NOT_FOUND: no device acknowledged address 0x50".
std::string transfer_failure(const Library& library, FT_STATUS status, uint32_t address);

// The status's name and what it most likely means for opening or preparing a channel.
std::string channel_failure(const Library& library, FT_STATUS status);

}  // namespace tool
