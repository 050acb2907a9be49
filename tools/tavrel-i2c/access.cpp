#include "access.h"

#include "bus.h"
#include "numbers.h"
#include "report.h"

namespace tool {
namespace {

constexpr uint32_t kMaxBusNumber = 0xFFFFF;
constexpr size_t kMaxNameBytes = 64;  // the longest name the daemon takes

// I2CBUS as the daemon's list request carries it. A name longer than any
// record's field is not sent: no channel has it, as the listing then shows.
bus_access::BusChoice choice_of(const Request& request) {
    bus_access::BusChoice choice;
    if (request.command == Command::List || request.detect == DetectKind::Buses) return choice;
    if (const auto number = parse_number(request.channel.bus, kMaxBusNumber)) {
        choice.bus = *number;
    } else if (request.channel.bus.size() <= kMaxNameBytes) {
        choice.name = request.channel.bus;
    }
    return choice;
}

}  // namespace

Access choose_access(const Request& request) {
    Access access;
    access.refused = request.noDaemon;
    access.socket = bus_access::daemon_socket_path();
    access.daemon = !access.refused && bus_access::socket_exists(access.socket);
    return access;
}

std::unique_ptr<bus_access::Numbering> numbering_for(const Library& library, const Access& access,
                                                     const Request& request, const char* command) {
    if (!access.daemon) return bus_access::numbering_in_process(library.api);
    auto asked = bus_access::numbering_through_daemon(access.socket, choice_of(request));
    if (asked.numbering == nullptr)
        report(command, status_named(library, asked.status, asked.message));
    return std::move(asked.numbering);
}

}  // namespace tool
