#include "not_opened.h"

namespace tool {
namespace {

// How to reach a bus that the daemon holds.
std::string through_the_daemon(const Access& access) {
    if (access.refused) return "run the command without --no-daemon";
    return "no daemon answers at " + access.socket +
           ": set TAVREL_I2CD_SOCKET to the socket it listens on";
}

}  // namespace

std::string not_opened_causes(const Access& access) {
#if defined(_WIN32)
    (void)access;
    return "the channel cannot be opened; the likely causes, in this order: (1) another program "
           "has it open, also through the chip's virtual COM port: close that program; (2) the "
           "chip was unplugged or reset since it was listed: plug it in and see tavrel-i2c list";
#elif defined(__linux__)
    return "the channel cannot be opened; the likely causes, in this order: (1) permissions: the "
           "user may not open the chip's USB device file: install the udev rule 60-tavrel.rules "
           "and be in the group plugdev (id -nG lists your groups; log in again after joining "
           "it); (2) the kernel's serial driver ftdi_sio has claimed the chip: unbind it or keep "
           "it off the chip (see doc/hardware.md); (3) another program has it open: close it, or, "
           "when that is the daemon tavrel-i2cd, reach the bus through it (" +
           through_the_daemon(access) + ")";
#else
    return "the channel cannot be opened; the likely causes, in this order: (1) permissions: the "
           "user may not open the chip's USB device; (2) another program has it open: close it, "
           "or, when that is the daemon tavrel-i2cd, reach the bus through it (" +
           through_the_daemon(access) + ")";
#endif
}

}  // namespace tool
