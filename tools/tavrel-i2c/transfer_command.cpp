// transfer: the messages as one transaction, as i2ctransfer; each read
// message's bytes on a line of their own.
#include <cstdio>

#include "bus.h"
#include "channel.h"
#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "report.h"

namespace tool {

int run_transfer(const Library& library, const Request& request) {
    Channel channel(library);
    if (!channel.open(request.channel, "transfer")) return kExitFailure;
    Bus bus(library, channel.handle());

    std::vector<MessageSpec> messages = request.messages;
    uint32_t completed = 0;
    const FT_STATUS status = bus.transfer(messages, completed);
    if (status != FT_OK) {
        // A missing acknowledge belongs to a message: the one after those completed.
        const bool named = completed < messages.size() &&
                           (status == FT_DEVICE_NOT_FOUND || status == FT_FAILED_TO_WRITE_DEVICE);
        report("transfer", (named ? "message " + std::to_string(completed + 1) + " of " +
                                        std::to_string(messages.size()) + ": "
                                  : std::string()) +
                               status_failure(library, status));
        return kExitFailure;
    }
    if (request.json) {
        std::fputs(json_transfer(messages).c_str(), stdout);
        return kExitSuccess;
    }
    for (const MessageSpec& message : messages)
        if (message.read) std::printf("%s\n", byte_list(message.data).c_str());
    return kExitSuccess;
}

}  // namespace tool
