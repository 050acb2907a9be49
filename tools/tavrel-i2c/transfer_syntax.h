// The message syntax of i2ctransfer: {r|w}LENGTH[@ADDRESS], a write followed
// by its LENGTH data bytes. A data byte may end in a suffix that fills the rest
// of the message from it: = (the same value), + (counting up), - (counting
// down), each wrapping at 8 bits. The address may be left out after the first
// message: it is then the previous message's.
#pragma once

#include <string>
#include <vector>

#include "request.h"

namespace tool {

// Parses the arguments into messages; an error text when they do not parse.
// `allowReserved`: addresses 0x00-0x07 and 0x78-0x7F are accepted too (-a).
std::string parse_messages(const std::vector<std::string>& args, bool allowReserved,
                           std::vector<MessageSpec>& messages);

}  // namespace tool
