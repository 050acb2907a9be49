// The tool's exit codes, as i2c-tools scripts expect them.
#pragma once

namespace tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the bus, a device, the channel or the driver failed
constexpr int kExitUsage = 2;    // the command line was refused; nothing was sent

}  // namespace tool
