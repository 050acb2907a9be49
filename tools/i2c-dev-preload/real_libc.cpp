/*
 * Forwards each call to the definition that the loader finds next after the preload's own, so the
 * preload can use the C library without entering its replacements. Each wrapper hands its cached
 * pointer and its name to lookup, which asks next on the first call and reuses the answer later.
 * Calls without a wrapper here go through next directly, and the caller casts the result.
 */
#include "real_libc.h"

#include <dlfcn.h>

namespace preload::real {

void* next(const char* name) {
    // RTLD_NEXT starts the search after the object that holds this code. An ordinary search by
    // name could find the preload's own replacement, which would then call itself.
    return dlsym(RTLD_NEXT, name);
}

namespace {

// Looks the definition up once; the loader's answer does not change.
template <typename Function>
Function* lookup(Function*& cache, const char* name) {
    // The cast is unchecked: Function must match the signature of the named call.
    if (cache == nullptr) cache = reinterpret_cast<Function*>(next(name));
    return cache;
}

using OpenFn = int(const char*, int, ...);
using OpenatFn = int(int, const char*, int, ...);
using CloseFn = int(int);
using ReadFn = ssize_t(int, void*, size_t);
using WriteFn = ssize_t(int, const void*, size_t);
using IoctlFn = int(int, unsigned long, ...);
using FopenFn = FILE*(const char*, const char*);
using OpendirFn = DIR*(const char*);
using StatFn = int(const char*, struct stat*);

// Null is a constant initialiser, so the pointers are ready even for a call that comes before the
// library's dynamic initialisers have run.
OpenFn* openNext = nullptr;
OpenatFn* openatNext = nullptr;
CloseFn* closeNext = nullptr;
ReadFn* readNext = nullptr;
WriteFn* writeNext = nullptr;
IoctlFn* ioctlNext = nullptr;
FopenFn* fopenNext = nullptr;
OpendirFn* opendirNext = nullptr;
StatFn* statNext = nullptr;

}  // namespace

int open(const char* path, int flags, mode_t mode) {
    // The mode is passed on every time; the C library uses it only when the flags can create a
    // file.
    return lookup(openNext, "open")(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, mode_t mode) {
    return lookup(openatNext, "openat")(dirfd, path, flags, mode);
}
int close(int fd) {
    return lookup(closeNext, "close")(fd);
}
ssize_t read(int fd, void* buffer, size_t count) {
    return lookup(readNext, "read")(fd, buffer, count);
}
ssize_t write(int fd, const void* buffer, size_t count) {
    return lookup(writeNext, "write")(fd, buffer, count);
}
int ioctl(int fd, unsigned long request, void* argument) {
    return lookup(ioctlNext, "ioctl")(fd, request, argument);
}
FILE* fopen(const char* path, const char* mode) {
    return lookup(fopenNext, "fopen")(path, mode);
}
DIR* opendir(const char* path) {
    return lookup(opendirNext, "opendir")(path);
}
int stat(const char* path, struct stat* buffer) {
    return lookup(statNext, "stat")(path, buffer);
}

}  // namespace preload::real
