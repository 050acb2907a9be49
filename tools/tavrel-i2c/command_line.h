// Parses the command line into a Request. Options may stand before or after
// the command word; "--" ends them.
#pragma once

#include <string>

#include "request.h"

namespace tool {

struct ParsedCommandLine {
    Request request;
    std::string error;  // empty when the command line is sound
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tool
