#include "report.h"

#include <cstdio>

namespace tool {

void report(const char* command, const std::string& text) {
    std::fprintf(stderr, "tavrel-i2c: %s: %s\n", command, text.c_str());
}

std::string status_failure(const Library& library, FT_STATUS status) {
    return std::string(library.StatusName(status)) + ": " + library.StatusText(status);
}

}  // namespace tool
