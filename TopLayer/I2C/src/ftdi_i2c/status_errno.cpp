// The Linux kernel's error number for each status (the table at
// I2C_StatusErrno in tavrel_i2c.h). The numbers are Linux's, written out, so
// that a program gets the same number on every platform: Windows' C runtime
// numbers some of these differently and lacks others.
#include <array>

#include "i2c.h"

#if defined(__linux__)
#include <cerrno>
#endif

namespace {

constexpr int LINUX_ENOENT = 2;
constexpr int LINUX_EIO = 5;
constexpr int LINUX_ENXIO = 6;
constexpr int LINUX_EAGAIN = 11;
constexpr int LINUX_ENOMEM = 12;
constexpr int LINUX_EACCES = 13;
constexpr int LINUX_EBUSY = 16;
constexpr int LINUX_ENODEV = 19;
constexpr int LINUX_EINVAL = 22;
constexpr int LINUX_ENODATA = 61;
constexpr int LINUX_EPROTO = 71;
constexpr int LINUX_EBADMSG = 74;
constexpr int LINUX_EOPNOTSUPP = 95;
constexpr int LINUX_ETIMEDOUT = 110;
constexpr int LINUX_ECANCELED = 125;

#if defined(__linux__)
// Where the system's own numbers are at hand, they must be these.
static_assert(LINUX_ENOENT == ENOENT && LINUX_EIO == EIO && LINUX_ENXIO == ENXIO &&
              LINUX_EAGAIN == EAGAIN && LINUX_ENOMEM == ENOMEM && LINUX_EACCES == EACCES &&
              LINUX_EBUSY == EBUSY && LINUX_ENODEV == ENODEV && LINUX_EINVAL == EINVAL &&
              LINUX_ENODATA == ENODATA && LINUX_EPROTO == EPROTO && LINUX_EBADMSG == EBADMSG &&
              LINUX_EOPNOTSUPP == EOPNOTSUPP && LINUX_ECANCELED == ECANCELED);
#endif

// Indexed by the status value: the driver's numbering, FT_OK to
// FT_DEVICE_LIST_NOT_READY.
constexpr std::array<int, 20> DRIVER_STATUS_ERRNO = {
    0,                 // FT_OK
    LINUX_ENODEV,      // FT_INVALID_HANDLE
    LINUX_ENXIO,       // FT_DEVICE_NOT_FOUND
    LINUX_EBUSY,       // FT_DEVICE_NOT_OPENED
    LINUX_EIO,         // FT_IO_ERROR
    LINUX_ENOMEM,      // FT_INSUFFICIENT_RESOURCES
    LINUX_EINVAL,      // FT_INVALID_PARAMETER
    LINUX_EINVAL,      // FT_INVALID_BAUD_RATE
    LINUX_EACCES,      // FT_DEVICE_NOT_OPENED_FOR_ERASE
    LINUX_EACCES,      // FT_DEVICE_NOT_OPENED_FOR_WRITE
    LINUX_EIO,         // FT_FAILED_TO_WRITE_DEVICE
    LINUX_EIO,         // FT_EEPROM_READ_FAILED
    LINUX_EIO,         // FT_EEPROM_WRITE_FAILED
    LINUX_EIO,         // FT_EEPROM_ERASE_FAILED
    LINUX_ENODEV,      // FT_EEPROM_NOT_PRESENT
    LINUX_ENODATA,     // FT_EEPROM_NOT_PROGRAMMED
    LINUX_EINVAL,      // FT_INVALID_ARGS
    LINUX_EOPNOTSUPP,  // FT_NOT_SUPPORTED
    LINUX_EBUSY,       // FT_OTHER_ERROR
    LINUX_EAGAIN,      // FT_DEVICE_LIST_NOT_READY
};

// The library's own block, from I2C_STATUS_PEC_ERROR on.
constexpr std::array<int, 10> LIBRARY_STATUS_ERRNO = {
    LINUX_EBADMSG,     // I2C_STATUS_PEC_ERROR
    LINUX_EPROTO,      // I2C_STATUS_BLOCK_COUNT_ERROR
    LINUX_ENOENT,      // I2C_STATUS_NO_DRIVER
    LINUX_ECANCELED,   // I2C_STATUS_NOT_RUN
    LINUX_EOPNOTSUPP,  // I2C_STATUS_NO_CLOCK_RETURN
    LINUX_ETIMEDOUT,   // I2C_STATUS_STRETCH_TIMEOUT
    LINUX_EBUSY,       // I2C_STATUS_SCL_STUCK
    LINUX_EBUSY,       // I2C_STATUS_SDA_STUCK
    LINUX_ENODEV,      // I2C_STATUS_UNPLUGGED
    LINUX_ENODEV,      // I2C_STATUS_KERNEL_BUS
};
static_assert(I2C_STATUS_KERNEL_BUS - I2C_STATUS_PEC_ERROR + 1 == LIBRARY_STATUS_ERRNO.size());

}  // namespace

extern "C" TAVREL_API int I2C_StatusErrno(FT_STATUS status) {
    if (status < DRIVER_STATUS_ERRNO.size()) return DRIVER_STATUS_ERRNO[status];
    const FT_STATUS own = status - I2C_STATUS_PEC_ERROR;
    if (status >= I2C_STATUS_PEC_ERROR && own < LIBRARY_STATUS_ERRNO.size())
        return LIBRARY_STATUS_ERRNO[own];
    return LINUX_EIO;
}
