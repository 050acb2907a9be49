#include "bus_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "real_libc.h"

namespace preload {
namespace {

// A bus as this process reaches it, for all of its files.
struct Channel {
    std::unique_ptr<bus_access::Bus> bus;  // null after a reconnection failed
    pid_t owner = 0;                       // the process that reached it
    unsigned files = 0;
};

// The tables live as long as the process and are never destroyed: a bus's
// destructor closes descriptors through close(), which comes back to this
// file, and at exit the program's own destructors may still use its files.
std::recursive_mutex& lock() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}
std::map<int, BusFile>& files() {
    static auto* table = new std::map<int, BusFile>;
    return *table;
}
std::map<uint32_t, Channel>& channels() {
    static auto* table = new std::map<uint32_t, Channel>;
    return *table;
}

const bus_access::LibraryApi& library() {
    static const bus_access::LibraryApi api = [] {
        bus_access::LibraryApi bound;
        std::string unused;
        bus_access::bind_linked_library(bound, unused);
        return bound;
    }();
    return api;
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

// A program on /dev/i2c-N sets nothing of its adapter: it takes the channel as
// it is set up (through the daemon, as its first client asked), and in this
// process the fronts' defaults. Only the rate can be asked for, with
// TAVREL_I2C_RATE.
bus_access::Settings settings() {
    bus_access::Settings asked;
    asked.given = 0;
    const char* text = std::getenv("TAVREL_I2C_RATE");
    if (text == nullptr || *text == '\0') return asked;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end == '\0' && value > 0 && value <= 10000000) {
        asked.clockRate = static_cast<uint32_t>(value);
        asked.given = bus_access::kGivenRate;
    }
    return asked;
}

// The chip behind bus `number`, named so that the daemon finds the same one:
// the daemon numbers the buses in its own environment, a serial number means
// one chip everywhere. By the number when the serial number does not name
// this chip alone (a chip that another process holds has an empty record).
bus_access::BusChoice choiceOf(uint32_t number) {
    uint32_t index = 0;
    ChannelInfo info = {};
    if (I2C_BusChannel(number, &index) == FT_OK && I2C_GetChannelInfo(index, &info) == FT_OK) {
        const std::string serial = bus_access::record_serial(info);
        uint32_t named = 0;
        if (!serial.empty() && I2C_FindBus(serial.c_str(), &named) == FT_OK && named == number)
            return {std::nullopt, serial};
    }
    return {number, ""};
}

// Reaches the bus: through the daemon when its socket exists, else the channel
// opened and set up here.
FT_STATUS reach(uint32_t number, Channel& channel) {
    channel.bus.reset();
    auto opened =
        bus_access::open_bus(library(), choiceOf(number), settings(), bus_access::Route::Auto);
    if (!opened.bus) return opened.status;
    channel.bus = std::move(opened.bus);
    channel.owner = getpid();
    return FT_OK;
}

// Whether this process is a child of fork() of the process that reached the bus.
bool inherited(const Channel& channel) {
    return channel.bus && channel.owner != getpid();
}

// The bus for a call on one of its files. A child of fork() has its parent's
// daemon connection, on which the two would take each other's replies: it
// connects anew. A chip that the parent holds in its process stays the
// parent's (the driver's handle is not the child's to use): the child's calls
// fail with EBUSY, as for a chip that another process holds.
int currentBus(BusFile& file) {
    Channel& channel = channels()[file.number];
    if (inherited(channel) && !channel.bus->through_daemon()) return EBUSY;
    if (!channel.bus || inherited(channel)) {
        const FT_STATUS status = reach(file.number, channel);
        if (status != FT_OK) {
            file.bus = nullptr;
            return I2C_StatusErrno(status);
        }
    }
    file.bus = channel.bus.get();
    return 0;
}

void dropChannel(uint32_t number) {
    const auto found = channels().find(number);
    if (found == channels().end() || --found->second.files > 0) return;
    // The parent's chip is closed by the parent alone.
    Channel& channel = found->second;
    if (inherited(channel) && !channel.bus->through_daemon()) (void)channel.bus.release();
    channels().erase(found);
}

long failed(int error) {
    errno = error;
    return -1;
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

int openBusFile(uint32_t number, int flags) {
    std::lock_guard guard(lock());
    try {
        Channel& channel = channels()[number];
        if (channel.files == 0) {
            const FT_STATUS status = reach(number, channel);
            if (status != FT_OK) {
                channels().erase(number);
                return static_cast<int>(failed(I2C_StatusErrno(status)));
            }
        }
        ++channel.files;
        // A descriptor of the process's own, so that the number is not handed
        // out twice; its reads, writes and ioctls never reach it. A path-only
        // descriptor: a copy made with dup, which the preload does not serve,
        // fails every read, write and ioctl (EBADF) instead of reading nothing
        // and writing into the void as /dev/null would.
        const int fd = real::open("/", O_PATH | O_DIRECTORY | (flags & O_CLOEXEC), 0);
        if (fd < 0) {
            const int error = errno;
            dropChannel(number);
            return static_cast<int>(failed(error));
        }
        BusFile file;
        file.number = number;
        file.bus = channel.bus.get();
        files()[fd] = file;
        return fd;
    } catch (const std::bad_alloc&) {
        return static_cast<int>(failed(ENOMEM));
    } catch (...) {
        return static_cast<int>(failed(EIO));
    }
}

std::optional<long> onBusFile(int fd, const std::function<long(BusFile&)>& work) {
    std::lock_guard guard(lock());
    const auto found = files().find(fd);
    if (found == files().end()) return {};
    try {
        const int error = currentBus(found->second);
        if (error != 0) return failed(error);
        return work(found->second);
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM);
    } catch (...) {
        return failed(EIO);
    }
}

std::optional<int> closeBusFile(int fd) {
    std::lock_guard guard(lock());
    const auto found = files().find(fd);
    if (found == files().end()) return {};
    const uint32_t number = found->second.number;
    files().erase(found);
    dropChannel(number);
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
        names.push_back({bus, bus_access::record_serial(info)});
    }
    return names;
}

}  // namespace preload
