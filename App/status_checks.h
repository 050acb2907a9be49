// Every status check of the tool, and what it prints in
// "main:<line>:<function>(): status(0x<status>) != FT_OK".
//
// The source name and line numbers are part of the tool's output: fixed
// texts that users and their scripts see, not the places of the checks in
// these sources. They must not change. The tests and golden files keep a copy
// of their own on purpose, so that a wrong number here is caught.
#pragma once

struct StatusCheck {
    int line;              // the line number printed
    const char* function;  // the name of the tool function that checks
};

namespace status_check {

inline constexpr const char* kSourceName = "main";

inline constexpr StatusCheck kGetNumChannels{165, "main"};
inline constexpr StatusCheck kGetChannelInfo{173, "main"};
inline constexpr StatusCheck kOpenChannel{187, "main"};
inline constexpr StatusCheck kInitChannel{191, "main"};
inline constexpr StatusCheck kCommandWrite{111, "write_kelm"};
inline constexpr StatusCheck kResponseRead{126, "read_kelm"};

}  // namespace status_check
