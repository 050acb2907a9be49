// The one bus numbering of every front: channel k (in list order) is bus
// first + k, where first is one above the highest N of the system's own
// /dev/i2c-N (0 without any, and on Windows) unless TAVREL_I2C_FIRST_BUS sets
// it. A number that is a kernel adapter's /dev/i2c-N is never a channel's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "infra.h"
#include "tavrel_i2c.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// i2c-tools reads a bus number up to 0xFFFFF; the numbering stays within it.
constexpr uint32_t kMaxBusNumber = 0xFFFFF;

// Digits only, no sign, no blanks, at most kMaxBusNumber.
std::optional<uint32_t> parse_bus_number(std::string_view text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > kMaxBusNumber) return std::nullopt;
    return value;
}

#if !defined(_WIN32)
// The directory that holds the kernel's device files. TAVREL_I2C_DEV_DIR
// replaces it: a test hook, so that a test can give the process a /dev with
// the adapters it needs.
std::string dev_directory() {
    const char* dir = std::getenv("TAVREL_I2C_DEV_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/dev";
}

// The N of an entry named i2c-N, for the kernel's own names only.
std::optional<uint32_t> kernel_bus_of(const char* name) {
    if (std::strncmp(name, "i2c-", 4) != 0) return std::nullopt;
    const std::string_view digits(name + 4);
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    return parse_bus_number(digits);
}

// The highest N of the directory's i2c-N, or nothing when there is none.
std::optional<uint32_t> highest_kernel_bus() {
    DIR* dir = opendir(dev_directory().c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<uint32_t> highest;
    while (const dirent* entry = readdir(dir)) {
        const auto bus = kernel_bus_of(entry->d_name);
        if (bus && (!highest || *bus > *highest)) highest = bus;
    }
    closedir(dir);
    return highest;
}

bool is_kernel_bus(uint32_t bus) {
    // Not std::to_string: its digit table would be a unique symbol, which
    // exports itself and keeps the shared library from being unloaded.
    char name[24];
    std::snprintf(name, sizeof name, "/i2c-%u", static_cast<unsigned>(bus));
    const std::string path = dev_directory() + name;
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
#else
std::optional<uint32_t> highest_kernel_bus() {
    return std::nullopt;
}

bool is_kernel_bus(uint32_t) {
    return false;
}
#endif

// The first bus number, or nothing when TAVREL_I2C_FIRST_BUS is not one.
std::optional<uint32_t> first_bus() {
    const char* setting = std::getenv("TAVREL_I2C_FIRST_BUS");
    if (setting != nullptr && *setting != '\0') return parse_bus_number(setting);
    const auto highest = highest_kernel_bus();
    if (!highest) return 0u;
    // A kernel bus at the top of the range leaves no number to a channel.
    if (*highest >= kMaxBusNumber) return std::nullopt;
    return *highest + 1;
}

// The text of a fixed-size field of the driver's record, which fills it
// without a terminator when the text is as long as the field.
std::string_view field_text(const char* field, size_t size) {
    return std::string_view(field, strnlen(field, size));
}

// A failure of the driver while the channels are counted or read, as these
// functions return it: a status that they also give as an outcome of their
// own (no such bus, a name that is not unique, a bad argument) becomes
// FT_IO_ERROR, so that a failing driver is never taken for an answer.
FT_STATUS driver_failure(FT_STATUS status) {
    switch (status) {
        case FT_DEVICE_NOT_FOUND:
        case FT_INVALID_PARAMETER:
        case FT_INVALID_ARGS:
            return FT_IO_ERROR;
        default:
            return status;
    }
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_GetFirstBus(uint32_t* firstBus) {
    if (firstBus == nullptr) return FT_INVALID_PARAMETER;
    const auto first = first_bus();
    if (!first) return FT_INVALID_PARAMETER;
    *firstBus = *first;
    return FT_OK;
}

extern "C" TAVREL_API FT_STATUS I2C_BusChannel(uint32_t bus, uint32_t* index) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (index == nullptr) return FT_INVALID_PARAMETER;
    if (is_kernel_bus(bus)) return I2C_STATUS_KERNEL_BUS;
    const auto first = first_bus();
    if (!first) return FT_INVALID_PARAMETER;
    if (bus < *first) return FT_DEVICE_NOT_FOUND;
    uint32_t count = 0;
    const FT_STATUS counted = I2C_GetNumChannels(&count);
    if (counted != FT_OK) return driver_failure(counted);
    if (bus - *first >= count) return FT_DEVICE_NOT_FOUND;
    *index = bus - *first;
    return FT_OK;
}

extern "C" TAVREL_API FT_STATUS I2C_FindBus(const char* name, uint32_t* bus) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (name == nullptr || bus == nullptr || *name == '\0') return FT_INVALID_PARAMETER;
    const auto first = first_bus();
    if (!first) return FT_INVALID_PARAMETER;
    uint32_t count = 0;
    const FT_STATUS counted = I2C_GetNumChannels(&count);
    if (counted != FT_OK) return driver_failure(counted);
    const std::string_view wanted(name);
    std::optional<uint32_t> found;
    for (uint32_t i = 0; i < count; ++i) {
        ChannelInfo info = {};
        const FT_STATUS got = I2C_GetChannelInfo(i, &info);
        if (got != FT_OK) return driver_failure(got);
        if (field_text(info.SerialNumber, sizeof info.SerialNumber) != wanted &&
            field_text(info.Description, sizeof info.Description) != wanted)
            continue;
        if (found) return FT_INVALID_ARGS;
        found = i;
    }
    if (!found) return FT_DEVICE_NOT_FOUND;
    if (*found > kMaxBusNumber - *first) return FT_DEVICE_NOT_FOUND;
    const uint32_t number = *first + *found;
    if (is_kernel_bus(number)) return I2C_STATUS_KERNEL_BUS;
    *bus = number;
    return FT_OK;
}
