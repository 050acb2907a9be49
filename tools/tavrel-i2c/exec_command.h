// tavrel-i2c exec [--first-bus N] -- PROGRAM [ARGS...]: runs a program with
// the i2c-dev preload, so that the channels appear to it as /dev/i2c-N.
#pragma once

namespace tool {

// `argc` and `argv` are what follows the word "exec". Returns only when the
// program could not be started: the exit code (2 for a refused command line,
// 1 when the buses' numbers cannot be taken, 126 or 127 as a shell has them).
int run_exec(int argc, char** argv);

}  // namespace tool
