/*
 * Holds the texts that explain the tool: the help, the version and the answer to a wrong command
 * line. Help and version are output the user asked for and go to standard output; usage_error
 * writes to standard error and hands back the exit code, so that a caller can report and return in
 * one statement.
 */
#include "usage.h"

#include <cstdio>

#include "exit_codes.h"
#include "tavrel_i2c.h"

namespace tool {

// The defaults are written out by hand and repeat those in request.h: scan range 0x08-0x77, rate
// 100000, waits of 100, 10 and 10 ms. A change there must be made here as well, as nothing ties
// the two together. The text goes through fputs and not printf, so a percent sign in it would need
// no doubling.
void print_help() {
    std::fputs(
        "Usage: tavrel-i2c [OPTIONS] COMMAND [ARGUMENTS]\n"
        "The I2C bus behind the MPSSE engine of a USB bridge chip, in the ways of i2c-tools.\n"
        "\n"
        "Commands:\n"
        "  list                          every channel: index, chip type, serial number,\n"
        "                                location, flags, description\n"
        "  detect [-q|-r] [FIRST LAST]   scan 0x08-0x77 and print the i2cdetect grid\n"
        "  get ADDRESS [REGISTER [b|w]]  read a byte, or a register's byte or word\n"
        "  set ADDRESS REGISTER VALUE [b|w]\n"
        "                                write a register's byte or word\n"
        "  dump ADDRESS [b|w]            read registers 0x00-0xff and print the i2cdump grid\n"
        "  transfer MESSAGE...           one transaction of messages joined by repeated\n"
        "                                starts: {r|w}LENGTH[@ADDRESS], a write followed by\n"
        "                                its data bytes (w2@0x50 0x00 0x10 r4)\n"
        "  set-address CURRENT NEW       give the command-mode sensor a new address and\n"
        "                                verify it (0x08-0x77, hexadecimal or decimal)\n"
        "\n"
        "Options:\n"
        "  -c, --channel N     channel index (default 0; see list)\n"
        "  -s, --serial TEXT   the channel with this serial number\n"
        "      --rate HZ       bus clock, 1000 to 1000000 (default 100000)\n"
        "  -y, --yes           do not ask before putting anything on the bus\n"
        "  -a, --all           allow the reserved addresses 0x00-0x07 and 0x78-0x7f\n"
        "      --json          machine-readable results\n"
        "  -q                  detect: probe with quick writes only\n"
        "  -r                  detect: probe with one-byte reads only\n"
        "      --power-pin N   set-address: the upper pin that powers the sensor (default 0)\n"
        "      --off-ms MS     set-address: time the sensor stays unpowered (default 100)\n"
        "      --window-ms MS  set-address: the sensor's command window (default 10)\n"
        "      --store-ms MS   set-address: time the sensor takes to store (default 10)\n"
        "  -h, --help          this help\n"
        "  -V, --version       the version\n"
        "\n"
        "Exit codes: 0 success, 1 bus, device, channel or driver failure, 2 usage.\n"
        "See tavrel-i2c(1).\n",
        stdout);
}

// Takes no Library, so the version can be printed without one at hand.
void print_version() {
    std::printf("tavrel-i2c version %s\n", TAVREL_VERSION_STRING);
}

// The text may quote the user's arguments, so it is passed as a value and never as the format. It
// should come without a line end, which is added here.
int usage_error(const std::string& error) {
    std::fprintf(stderr, "tavrel-i2c: %s\nTry 'tavrel-i2c --help'.\n", error.c_str());
    return kExitUsage;
}

}  // namespace tool
