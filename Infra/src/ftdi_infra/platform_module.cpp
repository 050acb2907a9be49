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

// Why LoadLibraryEx failed, in words that lead to the fix: the two common
// causes are no driver at all and a driver DLL of the other kind (a 64-bit
// program cannot load a 32-bit DLL, nor the reverse), so both name the kind
// of DLL this program needs.
void Infra_DriverLoadReason(char* text, size_t size) {
    const DWORD error = GetLastError();
#if defined(_WIN64)
    constexpr const char* kNeeds =
        "this 64-bit program needs the 64-bit DLL of the D2XX driver (in the system folder)";
    constexpr const char* kKind = "64-bit";
#else
    constexpr const char* kNeeds =
        "this 32-bit program needs the 32-bit DLL of the D2XX driver (on 64-bit Windows in the "
        "32-bit system folder)";
    constexpr const char* kKind = "32-bit";
#endif
    if (error == ERROR_MOD_NOT_FOUND) {
        std::snprintf(
            text, size,
            "Windows error %lu: ftd2xx.dll is not there, or a DLL it needs is missing; %s", error,
            kNeeds);
    } else if (error == ERROR_BAD_EXE_FORMAT) {
        std::snprintf(text, size,
                      "Windows error %lu: the ftd2xx.dll found is not a %s DLL (a DLL of the other "
                      "kind, or no DLL at all); %s",
                      error, kKind, kNeeds);
    } else {
        std::snprintf(text, size, "Windows error %lu", error);
    }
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
