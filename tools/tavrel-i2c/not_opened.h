// Why a channel cannot be opened (FT_DEVICE_NOT_OPENED): the causes a user
// can act on, the likeliest first, for this operating system.
#pragma once

#include <string>

#include "access.h"

namespace tool {

// Linux: permissions, the kernel's serial driver, another program (the
// daemon among them, with how to reach the bus through it). Windows:
// another program, a chip gone since it was listed.
std::string not_opened_causes(const Access& access);

}  // namespace tool
