// The C library's own definitions of the calls that the preload replaces,
// found behind it in the loader's search order. The preload's own work goes
// through these, never through its replacements.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

namespace preload::real {

int open(const char* path, int flags, mode_t mode);
int openat(int dirfd, const char* path, int flags, mode_t mode);
int close(int fd);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
int ioctl(int fd, unsigned long request, void* argument);
FILE* fopen(const char* path, const char* mode);
DIR* opendir(const char* path);
int stat(const char* path, struct stat* buffer);

// The definition of `name` behind the preload, or null when there is none.
void* next(const char* name);

}  // namespace preload::real
