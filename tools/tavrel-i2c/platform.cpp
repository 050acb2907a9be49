#include "platform.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tool {

#if defined(_WIN32)

const char* driver_file() {
    return "ftd2xx.dll";
}

const char* driver_search_places() {
    return "the program's folder or the system directory";
}

void* load_module(const char* file, std::string& error) {
    HMODULE module = LoadLibraryExA(
        file, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "Windows error %lu", GetLastError());
        error = text;
    }
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool standard_input_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

#else

const char* driver_file() {
#if defined(__APPLE__)
    return "libftd2xx.dylib";
#else
    return "libftd2xx.so";
#endif
}

const char* driver_search_places() {
    return "the loader's search path";
}

void* load_module(const char* file, std::string& error) {
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "not found";
    }
    return module;
}

void* find_symbol(void* module, const char* name) {
    return dlsym(module, name);
}

bool standard_input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

#endif

}  // namespace tool
