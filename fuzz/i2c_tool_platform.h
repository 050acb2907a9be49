// The cli target's control of its stand-ins for tavrel-i2c's platform
// layer (i2c_tool_platform.cpp).
#pragma once

#include <cstdint>

// Whether the tool finds standard input to be a terminal from now on.
void fuzz_i2c_tool_set_terminal(bool terminal);

// Milliseconds the tool asked to wait since the last call.
uint64_t fuzz_i2c_tool_waited_ms();
