/*
 * Keeps one record per process of how the run went, shared by the functions below. A status text
 * is built first and leaves its status name pending; the next report() prints the text, and the
 * first one stores text and name for the JSON failure object. That object is written only if no
 * JSON result was printed.
 */
#include "report.h"

#include <cstdio>

#include "json_output.h"

namespace tool {
namespace {

struct RunState {
    bool reported = false;
    std::string message;
    std::string status;  // the name of the status of the first report, if it had one
    std::string pendingStatus;
    bool jsonPrinted = false;
    // Not owned: the bus must stay alive while attached, as status_failure reads it.
    const bus_access::Bus* bus = nullptr;
};

RunState& state() {
    static RunState run;
    return run;
}

}  // namespace

void report(const char* command, const std::string& text) {
    std::fprintf(stderr, "tavrel-i2c: %s: %s\n", command, text.c_str());
    RunState& run = state();
    if (!run.reported) {
        run.reported = true;
        run.message = text;
        run.status = run.pendingStatus;
    }
    // Cleared after later reports too, so a name never passes to a report that has no status.
    run.pendingStatus.clear();
}

void report_quietly(const std::string& text) {
    RunState& run = state();
    if (!run.reported) {
        run.reported = true;
        run.message = text;
    }
}

std::string status_failure(const Library& library, FT_STATUS status) {
    std::string text = status_named(library, status, library.StatusText(status));
    const bus_access::Bus* bus = state().bus;
    if (bus != nullptr && bus->through_daemon() && !bus->message().empty())
        text += " (tavrel-i2cd: " + bus->message() + ")";
    return text;
}

std::string status_named(const Library& library, FT_STATUS status, const std::string& text) {
    state().pendingStatus = library.StatusName(status);
    return std::string(library.StatusName(status)) + ": " + text;
}

void attach_bus(const bus_access::Bus* bus) {
    state().bus = bus;
}

void print_json(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    state().jsonPrinted = true;
}

void print_json_failure(const char* command) {
    const RunState& run = state();
    // Keeps standard output to a single object when a command fails after printing its result, as
    // a mismatched read-back does.
    if (run.jsonPrinted) return;
    std::fputs(json_failure(command, run.message, run.status).c_str(), stdout);
}

}  // namespace tool
