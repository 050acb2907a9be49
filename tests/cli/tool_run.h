// Runs the built tool as a user would, in a folder of its own, against a
// chosen driver, and collects what it printed and left behind.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Which build of the tool runs.
enum class Tool {
    Shipped,   // the tool as users get it
    HeapSeam,  // a test-only build whose heap fault seam is armed from the environment
    I2c,       // tavrel-i2c, the i2c-tools-style program
    Program,   // another program: ToolRun::program
};

// Which driver the tool finds.
enum class Driver {
    Adapter,       // the virtual adapter
    None,          // no driver at all
    WithoutEntry,  // the adapter lacking one entry point (ToolRun::missingEntry)
};

struct ToolRun {
    std::vector<std::string> args;
    Driver driver = Driver::Adapter;
    std::string missingEntry;  // with Driver::WithoutEntry
    std::string scenarioFile;  // a file under tests/cli/scenarios, or empty for the default
    std::string scenarioJson;  // a scenario given as text (instead of scenarioFile)
    std::string stateFile;     // VD2XX_STATE, or empty
    bool countLoads = false;   // count the tool's loads and releases of the driver
    Tool tool = Tool::Shipped;
    std::string program;  // with Tool::Program: the program's path
    std::vector<std::pair<std::string, std::string>> environment;  // more variables
    std::vector<std::string> collect;  // files the run leaves in its folder, read back
    int timeoutSeconds = 0;            // 0: no limit; else the run is stopped after it
};

struct ToolResult {
    int exitCode = -1;  // -1 when the tool did not end by itself (a signal, or timedOut)
    bool timedOut = false;
    std::string out;         // standard output, with Windows line ends folded to "\n"
    std::string err;         // standard error
    std::string transcript;  // the adapter's bus transcript, without timestamps
    std::string callLog;     // the adapter's call log
    int loads = -1;          // with countLoads, where countsLoads()
    int releases = -1;
    std::vector<std::string> collected;  // the contents of ToolRun::collect, in order
};

ToolResult run(const ToolRun& request);

// Runs the requests side by side on `threads` threads; results in request order.
std::vector<ToolResult> runAll(const std::vector<ToolRun>& requests, unsigned threads);

// The golden transcript tests/cli/golden/<name>.out.
std::string golden(const std::string& name);

// Whether the tool under test is the Windows build (run under wine).
bool windowsTool();

// Whether runs can count the driver's loads and releases (native, unsanitized builds).
bool countsLoads();

// A setting of the harness (TAVREL_TOOL, TAVREL_ADAPTER_DIR, ...): from the
// environment, else from the file the build writes.
std::string setting(const char* name);

}  // namespace cli
