// tavrel-i2c: the I2C bus behind the MPSSE engine of a USB bridge chip, in
// the conventions of i2c-tools (list, detect, get, set, dump, transfer) and the
// command-mode sensor's verified address change (set-address).
//
// Everything runs on the public header's functions, loaded at run time: help,
// version and usage errors need no driver, and a missing driver is reported
// in the library's own words (I2C_DriverError).
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "confirmation.h"
#include "exit_codes.h"
#include "json_output.h"
#include "library.h"
#include "platform.h"
#include "report.h"
#include "usage.h"

using namespace tool;

namespace {

int run(const Library& library, const Request& request) {
    switch (request.command) {
        case Command::List:
            return run_list(library, request);
        case Command::Detect:
            return run_detect(library, request);
        case Command::Get:
            return run_get(library, request);
        case Command::Set:
            return run_set(library, request);
        case Command::Dump:
            return run_dump(library, request);
        case Command::Transfer:
            return run_transfer(library, request);
        case Command::SetAddress:
            return run_set_address(library, request);
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    line_feed_line_ends();
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    const Request& request = parsed.request;
    if (request.help) {
        print_help();
        return kExitSuccess;
    }
    if (request.version) {
        print_version();
        return kExitSuccess;
    }
    if (request.json && !json_available())
        return usage_error("--json: this build has no JSON output (built without nlohmann-json)");
    if (!confirmed(request)) return kExitUsage;

    Library library;
    std::string error;
    if (!load_library(library, error)) {
        std::fprintf(stderr, "tavrel-i2c: %s\n", error.c_str());
        return kExitFailure;
    }
    return run(library, request);
}
