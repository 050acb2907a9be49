// transfer: the messages as one transaction, as i2ctransfer; each read
// message's bytes on a line of their own (a block read's count first), or
// with -v every message as i2ctransfer -v shows it.
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "numbers.h"
#include "report.h"
#include "transactions.h"

namespace tool {

int run_transfer(const Library& library, const Request& request, const Channel& channel) {
    Transactions bus(channel.link());
    std::vector<MessageSpec> messages = request.messages;
    uint32_t completed = 0;
    const FT_STATUS status = bus.transfer(messages, completed);
    if (status != FT_OK) {
        // A missing acknowledge belongs to a message: the one after those completed.
        const bool named = completed < messages.size() &&
                           (status == FT_DEVICE_NOT_FOUND || status == FT_FAILED_TO_WRITE_DEVICE ||
                            status == I2C_STATUS_BLOCK_COUNT_ERROR);
        report("transfer", (named ? "message " + std::to_string(completed + 1) + " of " +
                                        std::to_string(messages.size()) + ": "
                                  : std::string()) +
                               status_failure(library, status));
        return kExitFailure;
    }
    if (request.json) {
        print_json(json_transfer(channel.bus(), messages));
        return kExitSuccess;
    }
    for (size_t i = 0; i < messages.size(); ++i) {
        const MessageSpec& m = messages[i];
        if (request.verbose) {
            std::printf("msg %zu: addr %s, %s, len %zu", i, hex_byte(m.address).c_str(),
                        m.read ? "read" : "write", m.data.size());
            if (!m.data.empty()) std::printf(", buf %s", byte_list(m.data).c_str());
            std::printf("\n");
        } else if (m.read) {
            std::printf("%s\n", byte_list(m.data).c_str());
        }
    }
    return kExitSuccess;
}

}  // namespace tool
