// The daemon's command line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace i2cd {

struct Options {
    std::string socket;                                    // --socket, or the default path
    std::optional<std::string> group;                      // --group: the socket's group, mode 0660
    std::vector<std::string> serials;                      // --serial, in order
    std::map<std::string, bus_access::Settings> settings;  // per serial
    bool help = false;
    bool version = false;
};

// The socket when --socket is not given: the user's under $XDG_RUNTIME_DIR,
// else the system's.
std::string default_socket();

// False with a message (naming the argument) for a command line that is wrong.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

}  // namespace i2cd
