// What the i2c-dev preload's tests run, with the results a program sees on a
// kernel adapter: the same on both ways to a bus (the channel opened in the
// program's process, or the daemon), so the tests of both take them from here.
#pragma once

#include <string>
#include <vector>

#include "tool_run.h"

namespace i2c_dev {

// The scenario of the runs: one type 8 channel VA000001 with a register
// device at 0x50 and SMBus devices at 0x10 (with PEC) and 0x11.
constexpr const char* kScenario = "i2c_dev_buses.json";

// A program run with the preload on the scenario. In this process's way to
// the channel unless `socket` names the daemon's socket: TAVREL_I2CD_SOCKET
// then points at it, and otherwise at a path with no socket, so that no
// daemon of the machine is taken by accident.
cli::ToolRun program(const std::string& path, std::vector<std::string> args,
                     const std::string& socket = "");

// An i2c-tools command line, and what it prints (standard output, or standard
// error when it fails) and its exit code.
struct ToolCase {
    std::vector<std::string> command;  // the program under /usr/sbin, then its arguments
    std::string out;
    int exitCode = 0;
};
std::vector<ToolCase> i2cToolsCases();
std::string commandLine(const ToolCase& c);
cli::ToolRun i2cToolsRun(const ToolCase& c, const std::string& socket = "");

// The smbus2 script's run (every method and i2c_rdwr) and its output.
cli::ToolRun smbus2Run(const std::string& socket = "");
extern const char* const kSmbus2Output;

// The libi2c program's run and its output; its path is "none" when libi2c-dev
// was not found at build time.
std::string libi2cClient();
cli::ToolRun libi2cRun(const std::string& socket = "");
extern const char* const kLibi2cOutput;

bool installed(const std::string& path);

}  // namespace i2c_dev
