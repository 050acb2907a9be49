/*
 * Prints the tool's fixed texts: help and version go to standard output, where they can be piped,
 * and usage errors go to standard error together with the exit code for them. Nothing here opens a
 * channel or reads any state.
 */
#include "usage.h"

#include <cstdio>

#include "exit_codes.h"
#include "tavrel_i2c.h"

namespace tool {

// The text is written by hand and nothing ties it to the parsers or to the values in use. A
// default such as 100000 Hz for --rate or 100 ms for --off-ms is repeated here as plain words, so
// a change to an option, a default or an exit code has to be made here as well.
void print_help() {
    // The adjacent literals join into one string, and fputs adds no newline, so each line carries
    // its own \n. As fputs does not interpret its text, a percent sign could be added as it is.
    // Command descriptions start after 32 columns and option descriptions after 22 where the left
    // part leaves room; continuation lines keep to the same columns. -r is listed three times
    // because it differs by command: a probe mode for detect, reading back for set, a register
    // range for dump.
    std::fputs(
        "Usage: tavrel-i2c [OPTIONS] COMMAND [ARGUMENTS]\n"
        "The I2C bus behind the MPSSE engine of a USB bridge chip, in the command language\n"
        "of i2c-tools. I2CBUS is a bus number (see detect -l) or a channel's serial number\n"
        "or description.\n"
        "\n"
        "Commands:\n"
        "  list                          every channel: bus, chip type, serial number,\n"
        "                                location, flags, description\n"
        "  detect [-y] [-a] [-q|-r] I2CBUS [FIRST LAST]\n"
        "  detect -F I2CBUS              what the bus can carry\n"
        "  detect -l                     the buses, as i2cdetect -l\n"
        "  get [-f] [-y] [-a] I2CBUS CHIP-ADDRESS [DATA-ADDRESS [MODE [LENGTH]]]\n"
        "                                MODE b, w, c, s, i, with p for PEC (not i)\n"
        "  set [-f] [-y] [-m MASK] [-r] [-a] I2CBUS CHIP-ADDRESS DATA-ADDRESS [VALUE]... [MODE]\n"
        "                                MODE c, b, w, i, s, with p for PEC (not i)\n"
        "  dump [-f] [-y] [-r FIRST-LAST] [-a] I2CBUS ADDRESS [MODE]\n"
        "                                MODE b, w, W, s, i, c, with p for PEC (not i)\n"
        "  transfer [-f] [-y] [-v] [-a] I2CBUS DESC [DATA] [DESC [DATA]]...\n"
        "                                DESC {r|w}LENGTH[@ADDRESS] or r?[@ADDRESS]; DATA\n"
        "                                bytes, the last may end in = + - or p\n"
        "  recover [-y] I2CBUS           free a bus that a device holds\n"
        "  set-address [-y] I2CBUS CURRENT NEW\n"
        "                                give the command-mode sensor a new address and\n"
        "                                verify it (0x08-0x77, hexadecimal or decimal)\n"
        "  exec [--first-bus N] -- PROGRAM [ARGS...]\n"
        "                                run a program with the channels as /dev/i2c-N\n"
        "                                (Linux), numbered as detect -l shows them\n"
        "\n"
        "Options:\n"
        "  -y, --yes           do not ask before putting anything on the bus\n"
        "  -a, --all           allow the reserved addresses 0x00-0x07 and 0x78-0x7f\n"
        "  -f, --force         accepted as i2c-tools has it (no kernel driver binds a channel)\n"
        "      --rate HZ       bus clock, 1000 to 1000000 (default 100000)\n"
        "      --clock-stretching  wait for devices that hold SCL low (types 6, 7, 8;\n"
        "                      low pin 7 wired to SCL)\n"
        "      --json          machine-readable results, and failures as an object\n"
        "      --no-daemon     open the chip here, never through the daemon tavrel-i2cd\n"
        "                      (used when its socket exists: TAVREL_I2CD_SOCKET, else\n"
        "                      $XDG_RUNTIME_DIR/tavrel/i2cd.sock, else /run/tavrel/i2cd.sock)\n"
        "  -q, -r              detect: probe with quick writes only, with one-byte reads only\n"
        "  -m MASK, -r         set: change only the bits of MASK; read the value back\n"
        "  -r FIRST-LAST       dump: only these registers\n"
        "  -v                  transfer: show every message\n"
        "      --power-pin N   set-address: the upper pin that powers the sensor (default 0)\n"
        "      --off-ms MS     set-address: time the sensor stays unpowered (default 100)\n"
        "      --window-ms MS  set-address: the sensor's command window (default 10)\n"
        "      --store-ms MS   set-address: time the sensor takes to store (default 10)\n"
        "  -h, --help          this help\n"
        "  -V, --version       the version\n"
        "\n"
        "Without -y the command asks on the terminal, showing what it will send; for\n"
        "anything that writes the answer defaults to no.\n"
        "Exit codes: 0 success, 1 bus, device, channel or driver failure, 2 usage or\n"
        "not confirmed.\n"
        "See tavrel-i2c(1).\n",
        stdout);
}

void print_version() {
    // The macro has to expand to a string, as %s takes it.
    std::printf("tavrel-i2c version %s\n", TAVREL_VERSION_STRING);
}

// Returns the code rather than exiting, so a caller can report and return in one statement.
// `error` needs no newline at its end, since the format adds it.
int usage_error(const std::string& error) {
    // The error is an argument and not the format, because it may quote what the user typed: a
    // word such as %d is then printed literally.
    std::fprintf(stderr, "tavrel-i2c: %s\nTry 'tavrel-i2c --help'.\n", error.c_str());
    return kExitUsage;
}

}  // namespace tool
