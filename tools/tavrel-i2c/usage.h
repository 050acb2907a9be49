// Help, version and usage errors: all work without the driver.
#pragma once

#include <string>

namespace tool {

void print_help();
void print_version();

// Prints the error and a pointer to --help on standard error; returns kExitUsage.
int usage_error(const std::string& error);

}  // namespace tool
