// Errors on standard error: the command, the status by name, the likely cause;
// and, under --json, the run's one JSON object on standard output, which a
// failure gets too.
#pragma once

#include <string>

#include "bus.h"
#include "library.h"

namespace tool {

// "tavrel-i2c: COMMAND: TEXT" on standard error; the first report of a run
// is the one its JSON failure object carries.
void report(const char* command, const std::string& text);

// Records `text` as the run's failure without printing it (printed already).
void report_quietly(const std::string& text);

// The status's name and the library's sentence for it: what it most likely
// means and what to do ("FT_DEVICE_NOT_FOUND: no device acknowledged ...").
// Through the daemon, the sentence of the attached bus's last failed call
// (bus_access::Bus::message()) follows when it says more.
std::string status_failure(const Library& library, FT_STATUS status);

// The status's name with a sentence of the caller's instead of the library's.
std::string status_named(const Library& library, FT_STATUS status, const std::string& text);

// The bus whose messages status_failure adds (null: none).
void attach_bus(const bus_access::Bus* bus);

// Writes a command's JSON result on standard output.
void print_json(const std::string& text);

// Under --json, a run that fails without having printed its JSON result
// prints {"error": {...}} with the first report.
void print_json_failure(const char* command);

}  // namespace tool
