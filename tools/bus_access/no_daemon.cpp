// Where the daemon cannot be reached (Windows: it listens on a Unix-domain
// socket): asking for the daemon fails (open_bus finds no socket).
#include "bus.h"
#include "listing.h"

namespace bus_access {
namespace {

const char* const kNoDaemon = "the daemon tavrel-i2cd is not available on this system";

}  // namespace

std::string daemon_not_answering(const std::string&, int) {
    return kNoDaemon;
}

Opened open_through_daemon(const std::string&, const BusChoice&, const Settings&) {
    Opened result;
    result.status = FT_NOT_SUPPORTED;
    result.message = kNoDaemon;
    result.step = OpenStep::Daemon;
    return result;
}

DaemonNumbering numbering_through_daemon(const std::string&, const BusChoice&) {
    DaemonNumbering result;
    result.status = FT_NOT_SUPPORTED;
    result.message = kNoDaemon;
    return result;
}

}  // namespace bus_access
