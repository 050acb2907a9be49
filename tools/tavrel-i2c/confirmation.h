// The question before a command puts anything on the bus: what exactly it
// will send, asked on the terminal; nothing is sent before the answer.
#pragma once

#include <string>

#include "platform.h"
#include "request.h"

namespace tool {

// Whether there is a terminal to ask on, for a command that must ask (no -y).
// False after saying on standard error that -y is needed.
bool can_ask(const Request& request, Terminal& terminal);

// Asks on `terminal` whether to go on with `request` on `channel` (its words,
// "bus 4 (VA000001)"). Writes go on only on y; the rest also on Enter.
bool confirmed(const Request& request, const std::string& channel, Terminal& terminal);

// What the command will send, in the question's words.
std::string plan(const Request& request, const std::string& channel);

}  // namespace tool
