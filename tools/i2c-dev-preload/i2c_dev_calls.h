// What the kernel's i2c-dev does for each call on one of its files, carried
// on the file's bus (the library's services, in this process or through the
// daemon): the ioctls, and plain reads and
// writes at the address set last. Each returns what the C library's call
// returns, with errno set on failure: the library's status-to-errno table for
// what happened on the bus, EINVAL or EFAULT for bad arguments as the kernel
// gives them.
#pragma once

#include <sys/types.h>

#include "bus_files.h"

namespace preload {

long busIoctl(BusFile& file, unsigned long request, void* argument);
ssize_t busRead(BusFile& file, void* buffer, size_t count);
ssize_t busWrite(BusFile& file, const void* buffer, size_t count);

}  // namespace preload
