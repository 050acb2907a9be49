// The commands. Each returns the process's exit code; results go to standard
// output, errors to standard error.
#pragma once

#include "library.h"
#include "request.h"

namespace tool {

int run_list(const Library& library, const Request& request);
int run_detect(const Library& library, const Request& request);
int run_get(const Library& library, const Request& request);
int run_set(const Library& library, const Request& request);
int run_dump(const Library& library, const Request& request);
int run_transfer(const Library& library, const Request& request);
int run_set_address(const Library& library, const Request& request);

}  // namespace tool
