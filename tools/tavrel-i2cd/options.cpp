/*
 * Turns the command line into Options in one pass from left to right. Options that describe a
 * channel apply to the last --serial before them, which parse_options tracks with a pointer into
 * the settings map; the others may stand anywhere. The first wrong argument stops the pass with a
 * message, and the default socket path is filled in only after the whole line has been accepted.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "tavrel_i2c.h"

namespace i2cd {

const char* const kUsage =
    "Usage: tavrel-i2cd [--socket PATH] [--group NAME]\n"
    "                   [--serial SERIAL [--rate HZ] [--latency MS] [--no-3phase]\n"
    "                    [--drive-only-zero] [--clock-stretching] [--stretch-limit US]]...\n"
    "Holds I2C channels of USB bridge chips for many client processes and carries\n"
    "each client's transactions whole. Stays in the foreground and logs to standard\n"
    "error; SIGTERM ends it after the transaction in hand.\n"
    "  --socket PATH      the socket (default $XDG_RUNTIME_DIR/tavrel/i2cd.sock,\n"
    "                     else /run/tavrel/i2cd.sock)\n"
    "  --group NAME       the socket's group, mode 0660 (default: the owner alone)\n"
    "  --serial SERIAL    a channel to open and set up at once (repeatable); the\n"
    "                     options after it are its settings, else a channel is set\n"
    "                     up by the first client that asks for it\n"
    "  --rate HZ          bus rate (default 100000)\n"
    "  --latency MS       latency timer (default 2)\n"
    "  --no-3phase        three-phase data clocking off\n"
    "  --drive-only-zero  the I2C pins drive low and float high (type 8)\n"
    "  --clock-stretching wait for devices that hold SCL low (types 6, 7, 8)\n"
    "  --stretch-limit US how long a device may hold SCL low\n";

// An empty XDG_RUNTIME_DIR counts as unset; otherwise the path would start at /tavrel in the root
// folder.
std::string default_socket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/tavrel/i2cd.sock";
    return "/run/tavrel/i2cd.sock";
}

namespace {

// Base 0 lets strtoull take decimal, 0x hexadecimal and leading-0 octal: 0x64 gives 100, 010 gives
// 8. The whole text must be a number, so 100k is refused, and value is written only on success.
bool number(const std::string& text, uint32_t maximum, uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoull sets errno on overflow but does not clear it, so an old error would look like a new
    // one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > maximum) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    bus_access::Settings* current = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](std::string& text) {
            if (i + 1 >= argc) {
                error = argument + " needs a value";
                return false;
            }
            // Steps past the value, so the loop does not read it as an option of its own.
            text = argv[++i];
            return true;
        };
        auto setting = [&]() {
            if (current == nullptr)
                error = argument + " sets a channel's setting: it follows a --serial";
            return current != nullptr;
        };
        std::string text;
        uint32_t parsed = 0;
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so --help followed by an unknown argument still fails.
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--socket") {
            if (!value(options.socket)) return false;
            // Empty means not given at the end of the pass, so an explicit empty path is refused
            // here.
            if (options.socket.empty()) {
                error = "--socket needs a file path";
                return false;
            }
        } else if (argument == "--group") {
            if (!value(text)) return false;
            options.group = text;
        } else if (argument == "--serial") {
            if (!value(text)) return false;
            if (text.empty() || text.size() > 16) {
                error = "--serial '" + text + "': a serial number has 1 to 16 characters";
                return false;
            }
            if (options.settings.count(text) != 0) {
                error = "--serial " + text + " is given twice";
                return false;
            }
            options.serials.push_back(text);
            // Inserts default settings for this serial. Map elements do not move on later inserts,
            // so the pointer stays good. With --serial A --rate 400000 --serial B, only A gets
            // 400000.
            current = &options.settings[text];
        } else if (argument == "--rate" || argument == "--latency" ||
                   argument == "--stretch-limit") {
            if (!setting() || !value(text)) return false;
            // The 255 limit keeps the cast to uint8_t below exact: --latency 256 is refused
            // instead of becoming 0.
            const uint32_t maximum = argument == "--latency" ? 255 : 0xFFFFFFFFu;
            if (!number(text, maximum, parsed) || parsed == 0) {
                error = argument + " '" + text + "': a number from 1 to " + std::to_string(maximum);
                return false;
            }
            if (argument == "--rate") current->clockRate = parsed;
            if (argument == "--latency") current->latencyTimer = static_cast<uint8_t>(parsed);
            if (argument == "--stretch-limit") current->stretchLimitUs = parsed;
        } else if (argument == "--no-3phase" || argument == "--drive-only-zero" ||
                   argument == "--clock-stretching") {
            if (!setting()) return false;
            // Adds one flag to those already set, so several can be combined.
            current->options |= argument == "--no-3phase"         ? CONF_NO_3PHASE
                                : argument == "--drive-only-zero" ? CONF_DRIVE_ONLY_ZERO
                                                                  : CONF_CLOCK_STRETCHING;
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    if (options.socket.empty()) options.socket = default_socket();
    return true;
}

}  // namespace i2cd
