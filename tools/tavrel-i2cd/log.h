// The daemon's log: one line per event on standard error, "tavrel-i2cd: "
// first, whole lines even when threads log at once.
#pragma once

#include <string>

namespace i2cd {

void log_line(const std::string& text);

}  // namespace i2cd
