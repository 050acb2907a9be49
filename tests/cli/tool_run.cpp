#include "tool_run.h"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "observer_text.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

// A setting of the harness: from the environment, else from the settings file
// that the build writes.
std::string optionalSetting(const char* name) {
    if (const char* value = std::getenv(name)) return value;
    std::ifstream settings(TAVREL_CLI_SETTINGS_FILE);
    const std::string prefix = std::string(name) + "=";
    for (std::string line; std::getline(settings, line);) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return "";
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string withoutTimestamps(const std::string& transcript) {
    std::string out;
    for (const auto& event : observer_text::events(transcript))
        out += event + "\n";
    return out;
}

// Windows text mode writes "\n" as "\r\n"; the expectations are the native bytes.
std::string foldLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The Windows tool pauses through the command interpreter, whose prompt differs
// from the native one; at end of input it returns without a key and without a
// line end. The expectations hold the native prompt.
std::string foldPausePrompt(const std::string& text) {
    static const std::string windowsPrompt = "Press any key to continue... ";
    static const std::string nativePrompt = "Press any key to continue . . .\n";
    if (!text.ends_with(windowsPrompt)) return text;
    return text.substr(0, text.size() - windowsPrompt.size()) + nativePrompt;
}

fs::path toolFile(const ToolRun& request) {
    switch (request.tool) {
        case Tool::HeapSeam:
            return setting("TAVREL_HEAP_TOOL");
        case Tool::I2c:
            return setting("TAVREL_I2C_TOOL");
        case Tool::Program:
            return request.program;
        case Tool::Shipped:
            break;
    }
    return setting("TAVREL_TOOL");
}

// Wine reports its own trouble on the program's standard error ("wine: ...",
// "wine client error: ...", "wineserver: ..."). Shown beside the test's result,
// so that a failure that comes from wine says so.
void showWineTrouble(const std::string& standardError) {
    std::istringstream in(standardError);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("wine", 0) == 0) {
            std::cout << "note: wine wrote on the tool's standard error: " << line << std::endl;
        }
    }
}

// A folder holding the tool's driver: the native build finds it through the
// loader's search path, the Windows build beside the executable.
std::string driverFolder(const ToolRun& request, const fs::path& work) {
    if (windowsTool()) {
        const fs::path tool = toolFile(request);
        const fs::path folder = work / "bin";
        fs::create_directories(folder);
        fs::copy_file(tool, folder / tool.filename());
        if (request.tool == Tool::I2c) {
            // tavrel-i2c loads tavrel_i2c.dll from its own folder.
            const fs::path library = setting("TAVREL_I2C_LIBRARY");
            fs::copy_file(library, folder / library.filename());
        }
        if (request.driver == Driver::Adapter) {
            fs::copy_file(fs::path(setting("TAVREL_ADAPTER_DIR")) / "ftd2xx.dll",
                          folder / "ftd2xx.dll");
        } else if (request.driver == Driver::WithoutEntry) {
            fs::copy_file(fs::path(setting("TAVREL_ADAPTER_WITHOUT_DIR")) / request.missingEntry /
                              "ftd2xx.dll",
                          folder / "ftd2xx.dll");
        }
        return folder.string();
    }
    switch (request.driver) {
        case Driver::Adapter:
            return setting("TAVREL_ADAPTER_DIR");
        case Driver::WithoutEntry:
            return (fs::path(setting("TAVREL_ADAPTER_WITHOUT_DIR")) / request.missingEntry)
                .string();
        case Driver::None:
            break;
    }
    fs::create_directories(work / "no-driver");
    return (work / "no-driver").string();
}

}  // namespace

std::string setting(const char* name) {
    std::string value = optionalSetting(name);
    if (value.empty()) throw std::runtime_error(std::string("test setting missing: ") + name);
    return value;
}

bool countsLoads() {
    return !windowsTool() && !optionalSetting("TAVREL_LOAD_COUNTER").empty();
}

bool windowsTool() {
    return optionalSetting("TAVREL_TOOL_RUNNER").find("wine") != std::string::npos;
}

std::string golden(const std::string& name) {
    return observer_text::fileText(setting("TAVREL_CLI_DIR") + "/golden/" + name + ".out");
}

ToolResult run(const ToolRun& request) {
    char pattern[] = "/tmp/tavrel-cli-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    const fs::path work = pattern;
    const std::string drivers = driverFolder(request, work);

    std::ostringstream command;
    // The run sees only the adapter settings it asks for.
    command << "cd " << quote(work.string())
            << " && env -u VD2XX_SCENARIO -u VD2XX_STATE -u VD2XX_VCD";
    if (!windowsTool()) command << " LD_LIBRARY_PATH=" << quote(drivers);
    if (!request.scenarioFile.empty()) {
        command << " VD2XX_SCENARIO="
                << quote(setting("TAVREL_CLI_DIR") + "/scenarios/" + request.scenarioFile);
    } else if (!request.scenarioJson.empty()) {
        std::ofstream(work / "scenario.json", std::ios::binary) << request.scenarioJson;
        command << " VD2XX_SCENARIO=scenario.json";
    }
    // No run reaches a daemon by accident: TAVREL_I2CD_SOCKET names a path
    // where no socket is, unless the run names one (a later setting wins).
    command << " TAVREL_I2CD_SOCKET=" << quote((work / "no-daemon.sock").string());
    for (const auto& [name, value] : request.environment)
        command << " " << name << "=" << quote(value);
    if (!request.stateFile.empty()) command << " VD2XX_STATE=" << quote(request.stateFile);
    command << " VD2XX_LOG=calls.jsonl VD2XX_TRANSCRIPT=transcript.txt";
    if (request.countLoads && countsLoads()) {
        command << " LD_PRELOAD=" << quote(setting("TAVREL_LOAD_COUNTER"))
                << " TAVREL_LOAD_COUNT_FILE=loads.txt";
    }
    // tavrel-i2c asks on the controlling terminal: its runs get none (a new
    // session), as a script run from cron has none.
    if (request.tool == Tool::I2c && !windowsTool()) command << " setsid -w";
    if (request.timeoutSeconds > 0) command << " timeout -k 10 " << request.timeoutSeconds;
    command << " " << optionalSetting("TAVREL_TOOL_RUNNER") << " ";
    command << quote(windowsTool() ? (fs::path(drivers) / toolFile(request).filename()).string()
                                   : toolFile(request).string());
    for (const auto& arg : request.args)
        command << " " << quote(arg);
    command << " </dev/null >stdout.txt 2>stderr.txt";

    const int rc = std::system(command.str().c_str());
    ToolResult result;
    result.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // timeout(1) ends with 124 when it stopped the tool, 137 when it had to
    // kill it, and 128 + n when the tool died of signal n.
    if (request.timeoutSeconds > 0 && result.exitCode >= 124) {
        result.timedOut = result.exitCode == 124 || result.exitCode == 137;
        result.exitCode = -1;
    }
    result.out = observer_text::fileText((work / "stdout.txt").string());
    result.err = observer_text::fileText((work / "stderr.txt").string());
    if (windowsTool()) {
        result.out = foldPausePrompt(foldLineEnds(result.out));
        showWineTrouble(result.err);
        result.err = foldLineEnds(result.err);
    }
    result.transcript =
        withoutTimestamps(observer_text::fileText((work / "transcript.txt").string()));
    result.callLog = observer_text::fileText((work / "calls.jsonl").string());
    if (request.countLoads && countsLoads()) {
        std::istringstream counts(observer_text::fileText((work / "loads.txt").string()));
        counts >> result.loads >> result.releases;
    }
    for (const auto& name : request.collect)
        result.collected.push_back(observer_text::fileText((work / name).string()));
    fs::remove_all(work);
    return result;
}

std::vector<ToolResult> runAll(const std::vector<ToolRun>& requests, unsigned threads) {
    std::vector<ToolResult> results(requests.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < requests.size(); i = next++)
                results[i] = run(requests[i]);
        });
    }
    for (auto& worker : workers)
        worker.join();
    return results;
}

}  // namespace cli
