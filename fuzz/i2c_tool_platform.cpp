// Link-time stand-in for tools/tavrel-i2c/platform.cpp in the i2c_tool
// target: the terminal is there or not as the input says (standard
// input and standard error stand for it), waits
// return at once (set-address may ask for minutes), line ends are left as
// they are. Loading modules is not needed: i2c_tool_library.cpp binds the
// library's functions directly.
#include "i2c_tool_platform.h"

#include "platform.h"

namespace {
bool terminal = false;
uint64_t waited = 0;
}  // namespace

void fuzz_i2c_tool_set_terminal(bool isTerminal) {
    terminal = isTerminal;
}

uint64_t fuzz_i2c_tool_waited_ms() {
    const uint64_t ms = waited;
    waited = 0;
    return ms;
}

namespace tool {

// The answer comes from standard input, the question goes to standard error.
Terminal open_terminal() {
    if (!terminal) return {};
    return {stdin, stderr};
}

void close_terminal(Terminal& opened) {
    opened = {};
}

void sleep_ms(uint32_t ms) {
    waited += ms;
}

void line_feed_line_ends() {}

}  // namespace tool
