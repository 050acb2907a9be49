// The device files /dev/i2c-N that the preload serves: which paths are the
// channels' (the library's one bus numbering), the open files with the
// settings that the ioctls make, and the buses behind them, shared by every
// file of one bus in this process. A bus goes through the daemon tavrel-i2cd
// when its socket exists, else it is the channel opened in this process (a
// chip is open in one process at a time, and once in it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus.h"

namespace preload {

// What one open file carries from call to call, as the kernel's i2c-dev keeps
// it per file.
struct BusFile {
    uint32_t number = 0;             // the bus number of /dev/i2c-N
    bus_access::Bus* bus = nullptr;  // the bus, shared by the bus's files
    uint32_t address = 0;            // I2C_SLAVE's, 0 until set
    bool tenBit = false;             // I2C_TENBIT
    bool pec = false;                // I2C_PEC
    uint32_t retries = 0;            // I2C_RETRIES
    uint32_t timeout = 0;            // I2C_TIMEOUT, in units of 10 ms
};

// The bus number that `path` names when it is one of the channels' device
// files: "/dev/i2c-N" for a bus of the numbering, where no such file really
// exists. A kernel adapter's file, or any other path, is none.
std::optional<uint32_t> channelBus(const char* path);

// Opens the bus's device file: its bus (reached on first use) and a file
// descriptor of its own. The descriptor, or -1 with errno set.
int openBusFile(uint32_t number, int flags);

// When `fd` is one of the preload's device files: calls `work` with it under
// the preload's lock (settings that `work` changes are kept) and returns its
// result. Otherwise none, and nothing is called.
std::optional<long> onBusFile(int fd, const std::function<long(BusFile&)>& work);

// Closes a device file: its descriptor, and its bus with its last file.
// None when `fd` is not one of them; else 0, or -1 with errno set.
std::optional<int> closeBusFile(int fd);

// Every channel's bus number and adapter name ("name" of its
// /sys/class/i2c-dev entry: the channel's serial number).
struct BusName {
    uint32_t bus;
    std::string name;
};
std::vector<BusName> listBuses();

}  // namespace preload
