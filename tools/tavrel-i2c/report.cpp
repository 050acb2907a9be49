/*
 * Turns a status into a one-line explanation and prints errors. transfer_failure and
 * channel_failure each pick a likely cause and put the status's name before it; they only return
 * the text, and report writes it to standard error. There are two tables because one status means
 * different things at different stages: FT_OTHER_ERROR is a bus held low during a transfer, but a
 * silent MPSSE engine while a channel is being prepared.
 */
#include "report.h"

#include <cstdio>

#include "numbers.h"

namespace tool {

// Standard output is left to results, so JSON read from there is never mixed with an error text.
void report(const char* command, const std::string& text) {
    std::fprintf(stderr, "tavrel-i2c: %s: %s\n", command, text.c_str());
}

// The address appears only in the two acknowledge failures; the other causes concern the bus, the
// link or the library, not one device.
std::string transfer_failure(const Library& library, FT_STATUS status, uint32_t address) {
    std::string cause;
    switch (status) {
        case FT_DEVICE_NOT_FOUND:
            cause = "no device acknowledged address " + hex_byte(address) +
                    " (nothing there, unpowered, or busy)";
            break;
        case FT_FAILED_TO_WRITE_DEVICE:
            cause = "the device at " + hex_byte(address) +
                    " did not acknowledge a data byte (a register it lacks, or busy)";
            break;
        case FT_IO_ERROR:
            cause =
                "the driver moved fewer bytes than asked: the USB link was disturbed or the "
                "chip unplugged";
            break;
        case FT_OTHER_ERROR:
            cause =
                "the bus is not idle: SDA or SCL is held low (a stuck device, a missing "
                "pull-up or a short)";
            break;
        case FT_NOT_SUPPORTED:
            cause = "not supported by the library";
            break;
        // A status without a case still gets a usable line, since its name is put in front below.
        default:
            cause = "the transfer failed";
            break;
    }
    return std::string(library.StatusName(status)) + ": " + cause;
}

// Also used by set-address when switching the power pin fails, so a cause here may be shown after
// the channel has opened.
std::string channel_failure(const Library& library, FT_STATUS status) {
    std::string cause;
    switch (status) {
        case FT_DEVICE_NOT_OPENED:
            cause =
                "the channel is open in another program, or claimed by the kernel's serial "
                "driver (ftdi_sio)";
            break;
        case FT_DEVICE_NOT_FOUND:
            cause = "the chip is not there any more (unplugged?)";
            break;
        case FT_IO_ERROR:
            cause = "the driver moved fewer bytes than asked: the USB link was disturbed";
            break;
        case FT_OTHER_ERROR:
            cause = "the chip's MPSSE engine did not answer";
            break;
        case FT_INVALID_PARAMETER:
            cause = "the chip refused the settings (a rate it cannot make?)";
            break;
        default:
            cause = "the driver refused the channel";
            break;
    }
    return std::string(library.StatusName(status)) + ": " + cause;
}

}  // namespace tool
