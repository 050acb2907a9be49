// tavrel-i2c: the I2C bus behind the MPSSE engine of a USB bridge chip, in
// the command language of i2c-tools (detect, get, set, dump, transfer, each
// with its I2CBUS), the channels' list, the freeing of a stuck bus (recover)
// and the command-mode sensor's verified address change (set-address).
//
// Everything runs on the public header's functions, loaded at run time: help,
// version and usage errors need no driver, and a missing driver is reported
// in the library's own words (I2C_DriverError).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "access.h"
#include "channel.h"
#include "command_line.h"
#include "commands.h"
#include "confirmation.h"
#include "exec_command.h"
#include "exit_codes.h"
#include "json_output.h"
#include "library.h"
#include "platform.h"
#include "report.h"
#include "usage.h"

using namespace tool;

namespace {

const char* command_word(Command command) {
    switch (command) {
        case Command::List:
            return "list";
        case Command::Detect:
            return "detect";
        case Command::Get:
            return "get";
        case Command::Set:
            return "set";
        case Command::Dump:
            return "dump";
        case Command::Transfer:
            return "transfer";
        case Command::SetAddress:
            return "set-address";
        case Command::Recover:
            return "recover";
    }
    return "";
}

int on_channel(const Library& library, const Request& request, const Channel& channel) {
    switch (request.command) {
        case Command::Detect:
            return run_detect(library, request, channel);
        case Command::Get:
            return run_get(library, request, channel);
        case Command::Set:
            return run_set(library, request, channel);
        case Command::Dump:
            return run_dump(library, request, channel);
        case Command::Transfer:
            return run_transfer(library, request, channel);
        case Command::SetAddress:
            return run_set_address(library, request, channel);
        case Command::Recover:
            return run_recover(library, request, channel);
        case Command::List:
            break;
    }
    return kExitUsage;
}

int run(const Library& library, const Request& request, Terminal& terminal) {
    const char* word = command_word(request.command);
    const Access access = choose_access(request);
    const auto numbering = numbering_for(library, access, request, word);
    if (numbering == nullptr) return kExitFailure;
    if (request.command == Command::List) return run_list(library, *numbering, request);
    if (request.detect == DetectKind::Buses) return run_buses(library, *numbering, request);
    Channel channel(library, access, *numbering);
    if (!channel.resolve(request.channel, word)) return kExitFailure;
    if (request.detect == DetectKind::Functionalities) return run_functionalities(request, channel);
    // Nothing has reached the bus yet: the answer comes first.
    if (!confirmed(request, channel.words(), terminal)) return kExitUsage;
    if (!channel.open(word)) return kExitFailure;
    return on_channel(library, request, channel);
}

// A result that did not reach standard output is a failure, as in GNU tools.
int finish_output(int code) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    std::fprintf(stderr, "tavrel-i2c: cannot write to standard output: %s\n", std::strerror(errno));
    return code == kExitSuccess ? kExitFailure : code;
}

}  // namespace

int main(int argc, char** argv) {
    line_feed_line_ends();
    // exec hands its arguments to another program untouched.
    if (argc >= 2 && std::strcmp(argv[1], "exec") == 0) return run_exec(argc - 2, argv + 2);
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    const Request& request = parsed.request;
    if (request.help) {
        print_help();
        return finish_output(kExitSuccess);
    }
    if (request.version) {
        print_version();
        return finish_output(kExitSuccess);
    }
    if (request.json && !json_available())
        return usage_error("--json: this build has no JSON output (built without nlohmann-json)");
    Terminal terminal;
    if (!can_ask(request, terminal)) return kExitUsage;

    Library library;
    std::string error;
    int code = kExitFailure;
    if (load_library(library, error)) {
        code = run(library, request, terminal);
    } else {
        std::fprintf(stderr, "tavrel-i2c: %s\n", error.c_str());
        report_quietly(error);
    }
    close_terminal(terminal);
    if (request.json && code != kExitSuccess) print_json_failure(command_word(request.command));
    return finish_output(code);
}
