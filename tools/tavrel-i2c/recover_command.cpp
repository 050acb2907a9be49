// recover: frees a bus that a device holds (I2C_RecoverBus): up to nine clock
// pulses with SDA released, until SDA reads high, then a stop.
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "report.h"

namespace tool {

int run_recover(const Library& library, const Request& request, const Channel& channel) {
    const FT_STATUS status = channel.link().recover(nullptr);
    if (status != FT_OK) {
        report("recover", status_failure(library, status));
        return kExitFailure;
    }
    if (request.json) {
        print_json("{\"bus\":" + std::to_string(channel.bus()) + ",\"recovered\":true}\n");
    } else {
        std::printf("Bus %u is free.\n", channel.bus());
    }
    return kExitSuccess;
}

}  // namespace tool
