// The only part of the tool that knows the operating system: loading modules
// with the same search rules as the library's own driver binding, and the terminal
// to ask on; and its waits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {

// Loads a module: on Windows from the program's folder or the system
// directory only (never the current directory or PATH); elsewhere through the
// loader's search (LD_LIBRARY_PATH, the program's run path, the system folders).
// Null on failure, with the loader's reason in `error`.
void* load_module(const char* file, std::string& error);

void* find_symbol(void* module, const char* name);

// The places where the library is looked for, in order: on Windows its file
// name (found in the program's folder); elsewhere beside the program (a build
// tree), in <libdir> beside the program's folder (an install), and the file
// name for the loader's search.
std::vector<std::string> library_candidates(const char* file, const char* libdir);

// The terminal to ask on: the process's controlling terminal (/dev/tty)
// when it has one, whatever standard input is; on Windows the console, when
// standard input is one. Null streams when there is none.
struct Terminal {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
};
Terminal open_terminal();
void close_terminal(Terminal& terminal);

// Waits `ms` milliseconds (set-address's power cycles and command window).
void sleep_ms(uint32_t ms);

// Lines end in a line feed alone on every platform (Windows' text mode would
// make them CR LF), so that scripts see the same output everywhere.
void line_feed_line_ends();

}  // namespace tool
