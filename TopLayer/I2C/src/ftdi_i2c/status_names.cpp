// The names of the statuses, for messages that a person reads.
#include <array>
#include <cstdint>

#include "i2c.h"

namespace {

// Indexed by the status value: the driver's numbering, FT_OK to
// FT_DEVICE_LIST_NOT_READY.
constexpr std::array<const char*, 20> STATUS_NAMES = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
    "FT_DEVICE_LIST_NOT_READY",
};

// The library's own block, from I2C_STATUS_PEC_ERROR on.
constexpr std::array<const char*, 10> LIBRARY_STATUS_NAMES = {
    "I2C_STATUS_PEC_ERROR",  "I2C_STATUS_BLOCK_COUNT_ERROR", "I2C_STATUS_NO_DRIVER",
    "I2C_STATUS_NOT_RUN",    "I2C_STATUS_NO_CLOCK_RETURN",   "I2C_STATUS_STRETCH_TIMEOUT",
    "I2C_STATUS_SCL_STUCK",  "I2C_STATUS_SDA_STUCK",         "I2C_STATUS_UNPLUGGED",
    "I2C_STATUS_KERNEL_BUS",
};
// A status added at the end of the block fails this check until the table's size grows too. Only
// the count is compared, so the order must be kept by hand.
static_assert(I2C_STATUS_KERNEL_BUS - I2C_STATUS_PEC_ERROR + 1 == LIBRARY_STATUS_NAMES.size());

}  // namespace

// The result is a string literal, also for an unknown status: the caller may keep it, but must not
// free it.
extern "C" TAVREL_API const char* I2C_StatusName(FT_STATUS status) {
    if (status < STATUS_NAMES.size()) return STATUS_NAMES[status];
    // Turns the status into an index from 0: I2C_STATUS_NO_DRIVER, the third of the block, becomes
    // 2.
    const FT_STATUS own = status - I2C_STATUS_PEC_ERROR;
    if (status >= I2C_STATUS_PEC_ERROR && own < LIBRARY_STATUS_NAMES.size())
        return LIBRARY_STATUS_NAMES[own];
    // Unlike the two tables, this answer does not tell the number, so a caller that needs it must
    // print the status itself.
    return "unknown status";
}
