// The command lines that run the helper programs (second processes of the
// adapter) for the tests that need one.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vt {

// The command line of a helper program that lives beside this test program
// (on Windows) or at `builtPath`, with its arguments and, with `outputPath`,
// its standard output going to that file.
inline std::string helperCommand(const std::string& name, const std::string& builtPath,
                                 const std::string& arguments, const std::string& outputPath) {
#if defined(_WIN32)
    (void)builtPath;
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    path = path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
#else
    (void)name;
    const std::string path = builtPath;
#endif
    std::string command = "\"" + path + "\"" + arguments;
    if (!outputPath.empty()) command += " > \"" + outputPath + "\"";
#if defined(_WIN32)
    command = "\"" + command + "\"";  // cmd /c takes off the outer pair of quotes
#endif
    return command;
}

// The sensor probe (vd2xx_sensor_probe).
inline std::string probeCommand(const std::string& outputPath = "") {
    return helperCommand("vd2xx_sensor_probe", VD2XX_PROBE_PATH, "", outputPath);
}

}  // namespace vt
