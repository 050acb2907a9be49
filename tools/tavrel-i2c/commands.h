// The commands. Each returns the process's exit code; results go to standard
// output, errors to standard error. Those given a Channel get it open and
// initialised, after the question was answered.
#pragma once

#include "channel.h"
#include "library.h"
#include "listing.h"
#include "request.h"

namespace tool {

// list and detect -l, from the numbering the buses are reached in.
int run_list(const Library& library, bus_access::Numbering& numbering, const Request& request);
int run_buses(const Library& library, bus_access::Numbering& numbering, const Request& request);
// detect -F: the channel is resolved, not opened.
int run_functionalities(const Request& request, const Channel& channel);
int run_detect(const Library& library, const Request& request, const Channel& channel);
int run_get(const Library& library, const Request& request, const Channel& channel);
int run_set(const Library& library, const Request& request, const Channel& channel);
int run_dump(const Library& library, const Request& request, const Channel& channel);
int run_transfer(const Library& library, const Request& request, const Channel& channel);
int run_set_address(const Library& library, const Request& request, const Channel& channel);
int run_recover(const Library& library, const Request& request, const Channel& channel);

}  // namespace tool
