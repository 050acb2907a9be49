// What each status most likely means and what to do, for the messages of the
// fronts (tavrel-i2c, the Python package, the i2c-dev layer), which all take
// it from here.
#include <array>

#include "i2c.h"

namespace {

// Indexed by the status value: the driver's numbering, FT_OK to
// FT_DEVICE_LIST_NOT_READY.
constexpr std::array<const char*, 20> DRIVER_STATUS_TEXTS = {
    // FT_OK
    "no failure: the call did what was asked",
    // FT_INVALID_HANDLE
    "there is no such channel, or the handle is not one the driver gave out: list the channels "
    "again and open the one wanted",
    // FT_DEVICE_NOT_FOUND
    "no device acknowledged its address: nothing is there, it is unpowered, busy, or at "
    "another address; check the address, the wiring and the pull-ups",
    // FT_DEVICE_NOT_OPENED
    "the channel cannot be opened: another program has it open, or the kernel's serial "
    "driver (ftdi_sio) has claimed it; close the other program or unbind that driver",
    // FT_IO_ERROR
    "the driver moved fewer bytes than asked: the USB link was disturbed or the chip was "
    "unplugged; check the cable and try again",
    // FT_INSUFFICIENT_RESOURCES
    "out of memory, or more answers waited in the chip than the library can take; free "
    "memory, or initialise the channel again",
    // FT_INVALID_PARAMETER
    "an argument was refused (a null pointer, an address above 0x7f, a length or a rate out "
    "of range, or a channel not initialised); nothing was sent, correct the call",
    // FT_INVALID_BAUD_RATE
    "the driver refused the rate; choose another clock rate",
    // FT_DEVICE_NOT_OPENED_FOR_ERASE
    "the driver did not open the device for erasing its configuration memory; open it "
    "again",
    // FT_DEVICE_NOT_OPENED_FOR_WRITE
    "the driver did not open the device for writing; open it again",
    // FT_FAILED_TO_WRITE_DEVICE
    "the device did not acknowledge a data byte: a register or command it lacks, or it is "
    "busy; check the register number and retry later",
    // FT_EEPROM_READ_FAILED
    "the chip's configuration memory could not be read; plug the chip in again",
    // FT_EEPROM_WRITE_FAILED
    "the chip's configuration memory could not be written; plug the chip in again",
    // FT_EEPROM_ERASE_FAILED
    "the chip's configuration memory could not be erased; plug the chip in again",
    // FT_EEPROM_NOT_PRESENT
    "the chip has no configuration memory",
    // FT_EEPROM_NOT_PROGRAMMED
    "the chip's configuration memory is blank; program it with the maker's tool",
    // FT_INVALID_ARGS
    "the driver refused the arguments; correct the call",
    // FT_NOT_SUPPORTED
    "not supported by the chip or the library (ten-bit addresses, upper pins of a type 7 "
    "chip); use another way or another chip",
    // FT_OTHER_ERROR
    "the bus is not idle, SDA or SCL is held low (a stuck device, a missing pull-up or a "
    "short), or the MPSSE engine did not answer; check the bus, then plug the chip in again",
    // FT_DEVICE_LIST_NOT_READY
    "the driver's device list is not ready; list the channels again",
};

// The library's own block, from I2C_STATUS_PEC_ERROR on.
constexpr std::array<const char*, 10> LIBRARY_STATUS_TEXTS = {
    // I2C_STATUS_PEC_ERROR
    "the packet error code (PEC) was wrong: a disturbed bus or a device that sends no PEC; "
    "check the wiring, or turn PEC off for that device",
    // I2C_STATUS_BLOCK_COUNT_ERROR
    "the device sent a block count outside 1 to 32: it does not speak an SMBus block "
    "transfer at that command; check the command and the device's protocol",
    // I2C_STATUS_NO_DRIVER
    "the D2XX driver is not loaded, or lacks an entry point (I2C_DriverError says which); "
    "install the driver where the loader finds it",
    // I2C_STATUS_NOT_RUN
    "not carried out: the batch stopped before this transaction (see the batch's own "
    "status); send it again",
    // I2C_STATUS_NO_CLOCK_RETURN
    "clock stretching needs low pin 7 wired to SCL, and it does not follow SCL: connect pin 7 "
    "to SCL (on types 6 and 7 also the diode in series with pin 0), or open the channel "
    "without clock stretching",
    // I2C_STATUS_STRETCH_TIMEOUT
    "a device held SCL low longer than the channel's stretch limit: a busy or hung device; "
    "the bus was freed, so try again, or raise the limit for a device that stretches that long",
    // I2C_STATUS_SCL_STUCK
    "the clock line SCL stays low, so the bus cannot be freed: a device holds the clock or SCL is "
    "shorted to "
    "ground; power the devices off and on, and check the wiring",
    // I2C_STATUS_SDA_STUCK
    "the data line SDA stays low after nine clock pulses and a stop: a device holds it or SDA is "
    "shorted to ground; power the devices off and on, and check the wiring",
    // I2C_STATUS_UNPLUGGED
    "the chip was unplugged: close the channel, plug the chip in again and open it anew",
    // I2C_STATUS_KERNEL_BUS
    "that bus number belongs to an I2C adapter of the kernel: use its /dev/i2c-N with "
    "i2c-tools or smbus2, or pick a bus number that tavrel-i2c detect -l lists",
};
// The difference plus one counts the statuses from the first of the block to the last, and must
// equal the table's ten elements. The check sees the count only: texts in another order would
// still compile and describe the wrong status. The array has ten elements even if fewer strings
// are written, the rest being null pointers, so a new last status needs both a larger size and its
// own text.
static_assert(I2C_STATUS_KERNEL_BUS - I2C_STATUS_PEC_ERROR + 1 == LIBRARY_STATUS_TEXTS.size());

}  // namespace

// Finds the text in two steps: in the driver's table by the status itself, then in the library's
// table by the distance from its first status, with a general sentence for what lies in neither.
// Each path gives a string literal, so the result is not null, stays valid after the call and must
// not be freed or changed by the caller. No handle, lock or driver is involved, so a front can ask
// for the text of I2C_STATUS_NO_DRIVER even when the driver could not be loaded.
extern "C" TAVREL_API const char* I2C_StatusText(FT_STATUS status) {
    // The driver's statuses start at 0 and have no gaps, so the value is the index: 4 gives the
    // text of FT_IO_ERROR and 19, the last, that of FT_DEVICE_LIST_NOT_READY. The type is
    // unsigned, so no lower bound is needed.
    if (status < DRIVER_STATUS_TEXTS.size()) return DRIVER_STATUS_TEXTS[status];
    // The distance from the block's first status is the index, 3 for I2C_STATUS_NOT_RUN. For a
    // status below the block the unsigned subtraction wraps to a large number instead of going
    // negative, so the value means something only together with the check that follows.
    const FT_STATUS own = status - I2C_STATUS_PEC_ERROR;
    // Both ends of the block are checked before the table is read. I2C_STATUS_KERNEL_BUS gives 9
    // and passes; the value after it gives 10, equal to the size, and falls through.
    if (status >= I2C_STATUS_PEC_ERROR && own < LIBRARY_STATUS_TEXTS.size())
        return LIBRARY_STATUS_TEXTS[own];
    // A value outside both tables gets a sentence rather than null, so that a front can print the
    // result without a check of its own.
    return "a status that this library does not know: a newer driver or a corrupted value";
}
