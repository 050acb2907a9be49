// The command line that runs the probe program (vd2xx_sensor_probe, a second
// process of the adapter) for the tests that need one.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vt {

// With `outputPath`, the probe's standard output goes to that file.
inline std::string probeCommand(const std::string& outputPath = "") {
#if defined(_WIN32)
    // The probe lives beside this program (and the adapter's DLL).
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    path = path.substr(0, path.find_last_of("\\/") + 1) + "vd2xx_sensor_probe.exe";
#else
    const std::string path = VD2XX_PROBE_PATH;
#endif
    std::string command = "\"" + path + "\"";
    if (!outputPath.empty()) command += " > \"" + outputPath + "\"";
#if defined(_WIN32)
    command = "\"" + command + "\"";  // cmd /c takes off the outer pair of quotes
#endif
    return command;
}

}  // namespace vt
