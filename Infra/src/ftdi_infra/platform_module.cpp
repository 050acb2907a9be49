// The platform's library loader: finds the D2XX driver by its file name.
#include <cstdio>

#include "infra.h"

#if defined(_WIN32)
#include <windows.h>

void* Infra_LoadDriverModule(void) {
    // Only the application's directory and the system directory are searched:
    // a file planted in the current directory or on PATH never runs as the driver.
    return reinterpret_cast<void*>(LoadLibraryExA(
        "ftd2xx.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* Infra_FindDriverEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Infra_ReleaseDriverModule(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}

const char* Infra_DriverFile(void) {
    return "ftd2xx.dll";
}

const char* Infra_DriverSearchPlaces(void) {
    return "the program's folder or the system directory";
}

void Infra_DriverLoadReason(char* text, size_t size) {
    std::snprintf(text, size, "Windows error %lu", GetLastError());
}

#else
#include <dlfcn.h>

#if defined(__APPLE__)
constexpr const char* kDriverFile = "libftd2xx.dylib";
#else
constexpr const char* kDriverFile = "libftd2xx.so";
#endif

void* Infra_LoadDriverModule(void) {
    return dlopen(kDriverFile, RTLD_NOW | RTLD_LOCAL);
}

void* Infra_FindDriverEntry(void* module, const char* name) {
    return dlsym(module, name);
}

void Infra_ReleaseDriverModule(void* module) {
    dlclose(module);
}

const char* Infra_DriverFile(void) {
    return kDriverFile;
}

const char* Infra_DriverSearchPlaces(void) {
    return "the loader's search path";
}

void Infra_DriverLoadReason(char* text, size_t size) {
    const char* reason = dlerror();
    std::snprintf(text, size, "%s", reason != nullptr ? reason : "not found");
}

#endif
