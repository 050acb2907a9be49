// The platform layer's services that the tool calls as well as the library:
// the console pause, the end of the process and the calendar clock. They are
// defined in Infra/src/ftdi_infra (console_pause.cpp, platform_exit.cpp,
// platform_clock.cpp) and linked into the tool with the static library; this
// header is all of the library's insides that the tool sees.
#pragma once

#include <cstdint>

// The console pause at the tool's normal ends.
void Infra_ConsolePause(void);

// Ends the process with `code` (std::exit: the exit handlers run).
[[noreturn]] void Infra_ExitProcess(int code);

// The calendar clock in whole seconds (std::time).
int64_t Infra_CalendarSeconds(void);

// These are the only ways the tool waits on a person or the time, or ends
// early: each has a file of its own, so that a build which must run the tool
// many times in one process, the fuzz build, links stand-ins in their place.
