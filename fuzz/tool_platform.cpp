// Link-time stand-ins for Infra/src/ftdi_infra/platform_exit.cpp,
// platform_clock.cpp and console_pause.cpp in the tool target: the end of the
// process unwinds back to the target, the calendar clock moves one second at
// every look (a wait of n seconds costs a few looks), and the pause prints
// its prompt without waiting for a key.
#include "tool_platform.h"

#include <cstdint>
#include <cstdio>

#include "infra.h"

namespace {
int64_t seconds = 0;
unsigned pauses = 0;
}  // namespace

void Infra_ExitProcess(int code) {
    throw ToolExit{code};
}

int64_t Infra_CalendarSeconds(void) {
    return ++seconds;
}

// The same output as the pause without a terminal.
void Infra_ConsolePause(void) {
    ++pauses;
    std::fputs("Press any key to continue . . .", stdout);
    std::fputs("\n", stdout);
}

unsigned fuzz_tool_pauses_taken(void) {
    const unsigned taken = pauses;
    pauses = 0;
    return taken;
}
