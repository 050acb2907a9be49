#include "bus_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "real_libc.h"

namespace preload {
namespace {

// The kernel's bit rate for an adapter that says nothing else; the library's
// checked transactions meet the bus mode's timing at it.
constexpr uint32_t kDefaultRate = 100000;
constexpr uint8_t kLatencyTimerMs = 2;

struct Channel {
    FT_HANDLE handle = nullptr;
    unsigned files = 0;
};

std::recursive_mutex& lock() {
    static std::recursive_mutex mutex;
    return mutex;
}
std::map<int, BusFile>& files() {
    static std::map<int, BusFile> table;
    return table;
}
std::map<uint32_t, Channel>& channels() {
    static std::map<uint32_t, Channel> table;
    return table;
}

// "N" in decimal, as the kernel names its buses: no sign, no leading zero.
std::optional<uint32_t> busNumber(const char* text) {
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] != '\0')) return {};
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return {};
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > UINT32_MAX) return {};
    }
    return static_cast<uint32_t>(value);
}

uint32_t rate() {
    const char* text = std::getenv("TAVREL_I2C_RATE");
    if (text == nullptr || *text == '\0') return kDefaultRate;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 10000000 ? static_cast<uint32_t>(value)
                                                          : kDefaultRate;
}

// Opens and sets up the bus's channel, or takes the one already open.
FT_STATUS takeChannel(uint32_t bus, FT_HANDLE& handle) {
    Channel& channel = channels()[bus];
    if (channel.files == 0) {
        uint32_t index = 0;
        FT_STATUS status = I2C_BusChannel(bus, &index);
        if (status == FT_OK) status = I2C_OpenChannel(index, &channel.handle);
        if (status == FT_OK) {
            ChannelConf conf = {};
            conf.clockRate = rate();
            conf.latencyTimer = kLatencyTimerMs;
            status = I2C_InitChannel(channel.handle, &conf);
            if (status != FT_OK) I2C_CloseChannel(channel.handle);
        }
        if (status != FT_OK) {
            channels().erase(bus);
            return status;
        }
    }
    ++channel.files;
    handle = channel.handle;
    return FT_OK;
}

void dropChannel(uint32_t bus) {
    const auto found = channels().find(bus);
    if (found == channels().end() || --found->second.files > 0) return;
    I2C_CloseChannel(found->second.handle);
    channels().erase(found);
}

}  // namespace

std::optional<uint32_t> channelBus(const char* path) {
    if (path == nullptr) return {};
    if (std::strncmp(path, "/dev/i2c-", 9) != 0) return {};
    const std::optional<uint32_t> bus = busNumber(path + 9);
    if (!bus) return {};
    // A file that exists is the kernel's, whatever the numbering says.
    struct stat existing = {};
    if (real::stat(path, &existing) == 0) return {};
    uint32_t index = 0;
    if (I2C_BusChannel(*bus, &index) != FT_OK) return {};
    return bus;
}

int openBusFile(uint32_t bus, int flags) {
    std::lock_guard guard(lock());
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = takeChannel(bus, handle);
    if (status != FT_OK) {
        errno = I2C_StatusErrno(status);
        return -1;
    }
    // A descriptor of the process's own, so that the number is not handed out
    // twice; its reads, writes and ioctls never reach it.
    const int fd = real::open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
    if (fd < 0) {
        const int error = errno;
        dropChannel(bus);
        errno = error;
        return -1;
    }
    BusFile file;
    file.bus = bus;
    file.handle = handle;
    files()[fd] = file;
    return fd;
}

std::optional<long> onBusFile(int fd, const std::function<long(BusFile&)>& work) {
    std::lock_guard guard(lock());
    const auto found = files().find(fd);
    if (found == files().end()) return {};
    return work(found->second);
}

std::optional<int> closeBusFile(int fd) {
    std::lock_guard guard(lock());
    const auto found = files().find(fd);
    if (found == files().end()) return {};
    const uint32_t bus = found->second.bus;
    files().erase(found);
    dropChannel(bus);
    return real::close(fd);
}

std::vector<BusName> listBuses() {
    std::vector<BusName> names;
    uint32_t first = 0;
    uint32_t count = 0;
    if (I2C_GetFirstBus(&first) != FT_OK || I2C_GetNumChannels(&count) != FT_OK) return names;
    for (uint32_t index = 0; index < count; ++index) {
        ChannelInfo info = {};
        uint32_t check = 0;
        const uint32_t bus = first + index;
        if (I2C_BusChannel(bus, &check) != FT_OK || check != index) continue;
        if (I2C_GetChannelInfo(index, &info) != FT_OK) continue;
        names.push_back({bus, std::string(info.SerialNumber,
                                          strnlen(info.SerialNumber, sizeof info.SerialNumber))});
    }
    return names;
}

}  // namespace preload
