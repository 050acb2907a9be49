// The names of the driver's statuses, for messages that a person reads.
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

}  // namespace

extern "C" TAVREL_API const char* I2C_StatusName(FT_STATUS status) {
    if (status >= STATUS_NAMES.size()) return "unknown status";
    return STATUS_NAMES[status];
}
