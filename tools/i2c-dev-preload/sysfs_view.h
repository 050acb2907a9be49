// What a program that lists I2C adapters reads, with the channels' buses in
// it: /proc/mounts (where sysfs is), the directory /sys/class/i2c-dev with an
// entry i2c-N per bus, and each entry's "name" file. The kernel's own
// adapters stay listed as they are.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <optional>
#include <string>

namespace preload {

// The text of a file that the preload shows in place of, or beside, the real
// one, for reading; none for every other path.
std::optional<std::string> viewedFile(const char* path);

// The directory listing: a stand-in DIR for /sys/class/i2c-dev (the real
// directory's entries first when it exists, then the buses'), or null for
// every other path.
DIR* openViewedDirectory(const char* path);
// True when `directory` is one of the stand-ins; `entry` then receives the
// next entry (null at the end).
bool readViewedDirectory(DIR* directory, dirent*& entry);
bool rewindViewedDirectory(DIR* directory);
// Closes a stand-in: its result, or none for a real DIR.
std::optional<int> closeViewedDirectory(DIR* directory);

// The stat of a stand-in directory (/sys/class/i2c-dev and its entries), for
// a program that checks what it lists: none for other paths.
bool isViewedDirectory(const char* path);

}  // namespace preload
