// The C library's calls that the preload takes over, with the C library's own
// signatures. Each one looks at its path or descriptor: one of the channels'
// device files (or the listing of them) is served here, and everything else
// goes on to the C library untouched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bus_files.h"
#include "i2c_dev_calls.h"
#include "real_libc.h"
#include "sysfs_view.h"

#define PRELOAD_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace preload;

// The library beneath reads directories and files of its own (the /dev
// listing of the bus numbering, the driver's files), and the daemon's
// connection reads, writes and closes its socket: while the preload works on
// a call, every call that comes back through these replacements goes straight
// to the C library, so a descriptor of the preload's own is never taken for a
// device file.
thread_local int depth = 0;
struct Working {
    Working() { ++depth; }
    ~Working() { --depth; }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
};
bool working() {
    return depth > 0;
}

// An open of a channel's device file, or none.
std::optional<int> openChannelFile(const char* path, int flags) {
    if (working()) return {};
    Working busy;
    const auto bus = channelBus(path);
    if (!bus) return {};
    return openBusFile(*bus, flags);
}

mode_t modeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// A file whose text the preload shows: a read-only memory stream of it. Out
// of memory, the real file is read instead: nothing is thrown into the caller.
FILE* viewedStream(const char* path, const char* mode) {
    if (working()) return nullptr;
    Working busy;
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) return nullptr;
    try {
        auto text = viewedFile(path);
        if (!text) return nullptr;
        // The stream reads from a copy that lives as long as the process:
        // these files are small and read once or twice.
        char* copy = new char[text->size() + 1];
        std::memcpy(copy, text->data(), text->size() + 1);
        return fmemopen(copy, text->size(), "r");
    } catch (...) {
        return nullptr;
    }
}

// A character device as the kernel's i2c-dev files are (major 89), or a
// directory, for the stand-ins; 1 for every other path, which the C library's
// stat then takes (also when the check itself runs out of memory).
int statStandIn(const char* path, struct stat* buffer) {
    if (working()) return 1;
    Working busy;
    bool directory = false;
    try {
        directory = isViewedDirectory(path);
    } catch (...) {
        return 1;
    }
    const auto bus = directory ? std::nullopt : channelBus(path);
    if (!directory && !bus) return 1;
    if (buffer == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::memset(buffer, 0, sizeof *buffer);
    if (directory) {
        buffer->st_mode = S_IFDIR | 0755;
        buffer->st_nlink = 2;
        return 0;
    }
    buffer->st_mode = S_IFCHR | 0660;
    buffer->st_nlink = 1;
    buffer->st_rdev = makedev(89, *bus);
    return 0;
}

}  // namespace

PRELOAD_API int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const auto fd = openChannelFile(path, flags)) return *fd;
    return real::open(path, flags, mode);
}

PRELOAD_API int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const auto fd = openChannelFile(path, flags)) return *fd;
    return real::open(path, flags | O_LARGEFILE, mode);
}

PRELOAD_API int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const auto fd = openChannelFile(path, flags)) return *fd;
    return real::openat(dirfd, path, flags, mode);
}

PRELOAD_API int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (const auto fd = openChannelFile(path, flags)) return *fd;
    return real::openat(dirfd, path, flags | O_LARGEFILE, mode);
}

// The fortified forms (_FORTIFY_SOURCE), which take no mode.
PRELOAD_API int __open_2(const char* path, int flags) {
    return open(path, flags);
}
PRELOAD_API int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}
PRELOAD_API int __openat_2(int dirfd, const char* path, int flags) {
    return openat(dirfd, path, flags);
}
PRELOAD_API int __openat64_2(int dirfd, const char* path, int flags) {
    return openat64(dirfd, path, flags);
}

PRELOAD_API int close(int fd) {
    if (!working()) {
        Working busy;
        if (const auto closed = closeBusFile(fd)) return *closed;
    }
    return real::close(fd);
}

PRELOAD_API ssize_t read(int fd, void* buffer, size_t count) {
    if (!working()) {
        Working busy;
        if (const auto done =
                onBusFile(fd, [&](BusFile& file) { return busRead(file, buffer, count); }))
            return *done;
    }
    return real::read(fd, buffer, count);
}

PRELOAD_API ssize_t write(int fd, const void* buffer, size_t count) {
    if (!working()) {
        Working busy;
        if (const auto done =
                onBusFile(fd, [&](BusFile& file) { return busWrite(file, buffer, count); }))
            return *done;
    }
    return real::write(fd, buffer, count);
}

PRELOAD_API int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!working()) {
        Working busy;
        if (const auto done =
                onBusFile(fd, [&](BusFile& file) { return busIoctl(file, request, argument); }))
            return static_cast<int>(*done);
    }
    return real::ioctl(fd, request, argument);
}

PRELOAD_API FILE* fopen(const char* path, const char* mode) {
    if (FILE* stream = viewedStream(path, mode)) return stream;
    return real::fopen(path, mode);
}

PRELOAD_API FILE* fopen64(const char* path, const char* mode) {
    return fopen(path, mode);
}

PRELOAD_API DIR* opendir(const char* path) {
    if (!working()) {
        Working busy;
        try {
            if (DIR* standIn = openViewedDirectory(path)) return standIn;
        } catch (...) {
            // Out of memory: the real directory, as without the preload.
        }
    }
    return real::opendir(path);
}

PRELOAD_API dirent* readdir(DIR* directory) {
    dirent* entry = nullptr;
    if (readViewedDirectory(directory, entry)) return entry;
    static auto* next = reinterpret_cast<dirent* (*)(DIR*)>(real::next("readdir"));
    return next(directory);
}

// dirent64 has dirent's layout on the 64-bit platforms and with 64-bit file
// offsets, where the preload is built.
static_assert(sizeof(dirent) == sizeof(dirent64));
PRELOAD_API dirent64* readdir64(DIR* directory) {
    dirent* entry = nullptr;
    if (readViewedDirectory(directory, entry)) return reinterpret_cast<dirent64*>(entry);
    static auto* next = reinterpret_cast<dirent64* (*)(DIR*)>(real::next("readdir64"));
    return next(directory);
}

PRELOAD_API void rewinddir(DIR* directory) {
    if (rewindViewedDirectory(directory)) return;
    static auto* next = reinterpret_cast<void (*)(DIR*)>(real::next("rewinddir"));
    next(directory);
}

PRELOAD_API int closedir(DIR* directory) {
    if (const auto closed = closeViewedDirectory(directory)) return *closed;
    static auto* next = reinterpret_cast<int (*)(DIR*)>(real::next("closedir"));
    return next(directory);
}

PRELOAD_API int stat(const char* path, struct stat* buffer) {
    const int standIn = statStandIn(path, buffer);
    if (standIn != 1) return standIn;
    return real::stat(path, buffer);
}

PRELOAD_API int lstat(const char* path, struct stat* buffer) {
    const int standIn = statStandIn(path, buffer);
    if (standIn != 1) return standIn;
    static auto* next = reinterpret_cast<int (*)(const char*, struct stat*)>(real::next("lstat"));
    return next(path, buffer);
}

static_assert(sizeof(struct stat) == sizeof(struct stat64));
PRELOAD_API int stat64(const char* path, struct stat64* buffer) {
    return stat(path, reinterpret_cast<struct stat*>(buffer));
}
PRELOAD_API int lstat64(const char* path, struct stat64* buffer) {
    return lstat(path, reinterpret_cast<struct stat*>(buffer));
}
