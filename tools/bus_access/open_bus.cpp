// Which implementation a front gets: the daemon when its socket exists
// (unless the front refuses it), the library in this process otherwise.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstdlib>

#include "bus.h"

namespace bus_access {

#if defined(_WIN32)

// The daemon listens on a Unix-domain socket: there is none to find here.
std::string daemon_socket_path() {
    return {};
}

bool socket_exists(const std::string&) {
    return false;
}

#else

std::string daemon_socket_path() {
    if (const char* named = std::getenv("TAVREL_I2CD_SOCKET"); named != nullptr) return named;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0') {
        const std::string user = std::string(runtime) + "/tavrel/i2cd.sock";
        if (socket_exists(user)) return user;
    }
    return "/run/tavrel/i2cd.sock";
}

bool socket_exists(const std::string& path) {
    struct stat status = {};
    return !path.empty() && lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

#endif

Opened open_bus(const LibraryApi& library, const BusChoice& choice, const Settings& settings,
                Route route, const std::string& socket) {
    const std::string path = socket.empty() ? daemon_socket_path() : socket;
    if (route == Route::Daemon || (route == Route::Auto && socket_exists(path))) {
        return open_through_daemon(path, choice, settings);
    }
    return open_in_process(library, choice, settings);
}

}  // namespace bus_access
