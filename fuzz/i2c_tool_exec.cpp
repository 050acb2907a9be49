// The cli target's stand-in for tavrel-i2c's exec command: a run must never
// replace the fuzzer's process with another program. The command line that
// reaches it is refused as a usage error.
#include "exec_command.h"
#include "usage.h"

namespace tool {

int run_exec(int, char**) {
    return usage_error("exec: not run in the fuzz target");
}

}  // namespace tool
