#include "platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace tool {

void sleep_ms(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

#if defined(_WIN32)

void* load_module(const char* file, std::string& error) {
    HMODULE module = LoadLibraryExA(
        file, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        // The two failures a user can act on are named: the file is not beside
        // the program (or lacks a DLL of its own), or it is of the other kind.
        const unsigned long code = GetLastError();
        const char* bits = sizeof(void*) == 4 ? "32-bit" : "64-bit";
        char text[320];
        if (code == ERROR_MOD_NOT_FOUND) {
            std::snprintf(text, sizeof text,
                          "Windows error %lu: %s is not in the program's folder, or a DLL it "
                          "needs is missing",
                          code, file);
        } else if (code == ERROR_BAD_EXE_FORMAT) {
            std::snprintf(text, sizeof text,
                          "Windows error %lu: the %s found is not a %s DLL, as this program is",
                          code, file, bits);
        } else {
            std::snprintf(text, sizeof text, "Windows error %lu", code);
        }
        error = text;
    }
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// The library directory goes unused here: the bare file name is enough, because load_module limits
// the search itself.
std::vector<std::string> library_candidates(const char* file, const char*) {
    return {file};
}

Terminal open_terminal() {
    if (_isatty(_fileno(stdin)) == 0) return {};
    return {stdin, stderr};
}

void close_terminal(Terminal& terminal) {
    terminal = {};
}

void line_feed_line_ends() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

#else

void* load_module(const char* file, std::string& error) {
    // RTLD_NOW resolves the module's functions at load, so a missing one fails here and not at its
    // first call. RTLD_LOCAL keeps its symbols from satisfying modules loaded later.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror may return null, and a std::string must not be built from a null pointer.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "not found";
    }
    return module;
}

void* find_symbol(void* module, const char* name) {
    return dlsym(module, name);
}

// The program's own folder, where the system tells it; empty elsewhere.
std::string program_folder() {
#if defined(__linux__)
    char path[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/'));
#else
    return "";
#endif
}

// Full paths, not the program's run path: a sanitizer runtime makes the dlopen
// call from its own module, whose run path is not the program's.
std::vector<std::string> library_candidates(const char* file, const char* libdir) {
    std::vector<std::string> candidates;
    const std::string folder = program_folder();
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + file);
        // With the program in /opt/bin and libdir "lib" this gives /opt/bin/../lib/ and the file
        // name.
        candidates.push_back(folder + "/../" + libdir + "/" + file);
    }
    candidates.push_back(file);
    return candidates;
}

Terminal open_terminal() {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) return {};
    return {tty, tty};
}

void close_terminal(Terminal& terminal) {
    if (terminal.in != nullptr) std::fclose(terminal.in);
    terminal = {};
}

void line_feed_line_ends() {}

#endif

}  // namespace tool
