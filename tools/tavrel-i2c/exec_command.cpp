#include "exec_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exit_codes.h"
#include "library.h"
#include "platform.h"
#include "usage.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tool {
namespace {

constexpr const char* kPreloadFile = "libtavrel-i2c-dev.so";
constexpr uint32_t kLastBus = 1048575;  // the highest first bus the numbering takes
constexpr int kExitCannotRun = 126;     // found, but it cannot be run
constexpr int kExitNotFound = 127;      // no such program

#if !defined(_WIN32)

// The preload beside the program (a build tree), else in <libdir>/tavrel
// beside the program's folder (an install).
std::string preload_path() {
    const std::string installed = std::string(TAVREL_INSTALL_LIBDIR) + "/tavrel";
    for (const std::string& candidate : library_candidates(kPreloadFile, installed.c_str())) {
        if (candidate.front() == '/' && access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return "";
}

bool parse_bus(const char* text, uint32_t& bus) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > kLastBus) return false;
    bus = static_cast<uint32_t>(value);
    return true;
}

// The channels' numbers as the program will see them: none may be a kernel
// adapter's. Without the driver there are no channels to number.
int check_numbers() {
    Library library;
    std::string error;
    if (!load_library(library, error)) return kExitSuccess;
    uint32_t first = 0;
    uint32_t count = 0;
    FT_STATUS status = library.GetFirstBus(&first);
    if (status != FT_OK) {
        std::fprintf(stderr, "tavrel-i2c exec: the first bus number is not usable: %s\n",
                     library.StatusText(status));
        return kExitUsage;
    }
    if (library.GetNumChannels(&count) != FT_OK) return kExitSuccess;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t index = 0;
        if (library.BusChannel(first + k, &index) == I2C_STATUS_KERNEL_BUS) {
            std::fprintf(stderr,
                         "tavrel-i2c exec: bus %u is a kernel adapter's /dev/i2c-%u: channel %u "
                         "would have no /dev/i2c-N; choose another --first-bus\n",
                         first + k, first + k, k);
            return kExitUsage;
        }
    }
    return kExitSuccess;
}

#endif

}  // namespace

int run_exec(int argc, char** argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    return usage_error("exec: /dev/i2c-N exists on Linux only");
#else
    int at = 0;
    if (at < argc && std::strcmp(argv[at], "--first-bus") == 0) {
        uint32_t bus = 0;
        if (at + 1 >= argc || !parse_bus(argv[at + 1], bus)) {
            return usage_error("exec: --first-bus takes a bus number from 0 to 1048575");
        }
        setenv("TAVREL_I2C_FIRST_BUS", argv[at + 1], 1);
        at += 2;
    } else if (at < argc && std::strncmp(argv[at], "--first-bus=", 12) == 0) {
        uint32_t bus = 0;
        if (!parse_bus(argv[at] + 12, bus)) {
            return usage_error("exec: --first-bus takes a bus number from 0 to 1048575");
        }
        setenv("TAVREL_I2C_FIRST_BUS", argv[at] + 12, 1);
        at += 1;
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
    if (at >= argc) return usage_error("exec: no program given (exec [--first-bus N] -- PROGRAM)");
    if (argv[at][0] == '-') return usage_error(std::string("exec: unknown option ") + argv[at]);

    const std::string preload = preload_path();
    if (preload.empty()) {
        std::fprintf(stderr,
                     "tavrel-i2c exec: the i2c-dev preload %s is not installed beside "
                     "tavrel-i2c\n",
                     kPreloadFile);
        return kExitFailure;
    }
    const int numbers = check_numbers();
    if (numbers != kExitSuccess) return numbers;

    // The preload goes first; others the caller asked for stay.
    std::string preloads = preload;
    if (const char* others = std::getenv("LD_PRELOAD"); others != nullptr && *others != '\0') {
        preloads += ":";
        preloads += others;
    }
    setenv("LD_PRELOAD", preloads.c_str(), 1);
    std::fflush(nullptr);
    execvp(argv[at], argv + at);
    const int error = errno;
    std::fprintf(stderr, "tavrel-i2c exec: cannot run %s: %s\n", argv[at], std::strerror(error));
    return error == ENOENT ? kExitNotFound : kExitCannotRun;
#endif
}

}  // namespace tool
