/*
 * Adds the channels' buses to what a program sees of sysfs, working from the real mount table and
 * the current bus list. Paths are matched against the class folder under sysfs's mount point. An
 * opened listing is a heap object whose address serves as the DIR handle, and a set guarded by one
 * mutex tells such handles from the C library's. Opening registers the handle, reading and
 * rewinding look it up, and closing removes and frees it.
 */
#include "sysfs_view.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "bus_files.h"
#include "real_libc.h"

namespace preload {
namespace {

constexpr const char* kClassFolder = "/class/i2c-dev";

std::string readAll(FILE* file) {
    std::string text;
    char chunk[4096];
    size_t got = 0;
    // Reads until nothing more comes, because files under /proc report no useful size beforehand.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

// Where sysfs is mounted, from /proc/mounts; "/sys" when it is not listed.
std::string sysfsRoot(const std::string& mounts) {
    size_t start = 0;
    while (start < mounts.size()) {
        size_t end = mounts.find('\n', start);
        if (end == std::string::npos) end = mounts.size();
        const std::string line = mounts.substr(start, end - start);
        char device[256], folder[256], type[64];
        // The widths are one less than the arrays, for the terminating null. The line "sysfs /sys
        // sysfs rw 0 0" gives the folder "/sys", and the first sysfs line wins.
        if (std::sscanf(line.c_str(), "%255s %255s %63s", device, folder, type) == 3 &&
            std::strcmp(type, "sysfs") == 0)
            return folder;
        start = end + 1;
    }
    return "/sys";
}

std::string realMounts() {
    // Must be the real file: viewedFile builds its text from this one. A failed open gives empty
    // text, for which sysfsRoot answers "/sys".
    FILE* file = real::fopen("/proc/mounts", "r");
    if (file == nullptr) return {};
    std::string text = readAll(file);
    std::fclose(file);
    return text;
}

std::string classFolder() {
    return sysfsRoot(realMounts()) + kClassFolder;
}

// "<class folder>/i2c-N" for one of the channels' buses: N, else none.
std::optional<uint32_t> busEntry(const std::string& path, const std::string& folder) {
    const std::string prefix = folder + "/i2c-";
    if (path.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string number = path.substr(prefix.size());
    for (const BusName& bus : listBuses()) {
        // Compared as text, not parsed: with a bus 7, "i2c-7" matches, while "i2c-07" and
        // "i2c-7/name" do not.
        if (std::to_string(bus.bus) == number) return bus.bus;
    }
    return {};
}

// The entries stay unchanged after opening, since readers receive pointers into them that must
// hold until the close.
struct StandIn {
    DIR* real = nullptr;
    std::vector<dirent> entries;
    size_t next = 0;
};

// Guards the set of handles, not the position inside a listing.
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}
std::set<StandIn*>& standIns() {
    static std::set<StandIn*> set;
    return set;
}

dirent entryNamed(const std::string& name, unsigned char type) {
    dirent entry = {};
    // Nonzero, because some programs skip entries whose inode number is 0.
    entry.d_ino = 1;
    entry.d_type = type;
    entry.d_reclen = sizeof entry;
    std::strncpy(entry.d_name, name.c_str(), sizeof entry.d_name - 1);
    return entry;
}

}  // namespace

std::optional<std::string> viewedFile(const char* path) {
    if (path == nullptr) return {};
    if (std::strcmp(path, "/proc/mounts") == 0) {
        // sysfsRoot answers "/sys" both when sysfs is mounted there and when it is not listed, so
        // the search for " sysfs " tells the two apart. The line is added only in the second case.
        std::string mounts = realMounts();
        // A program finds /sys/class/i2c-dev through sysfs's mount point.
        if (sysfsRoot(mounts) == "/sys" && mounts.find(" sysfs ") == std::string::npos)
            mounts += "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n";
        return mounts;
    }
    const std::string text = path;
    const std::string suffix = "/name";
    if (text.size() <= suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::string entry = text.substr(0, text.size() - suffix.size());
    const auto bus = busEntry(entry, classFolder());
    if (!bus) return {};
    for (const BusName& name : listBuses()) {
        if (name.bus == *bus) return name.name + "\n";
    }
    return {};
}

DIR* openViewedDirectory(const char* path) {
    if (path == nullptr) return nullptr;
    std::string wanted = path;
    // Trailing slashes are dropped so that "/sys/class/i2c-dev/" matches too; a lone "/" is kept.
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    if (wanted != classFolder()) return nullptr;
    const std::vector<BusName> buses = listBuses();
    if (buses.empty()) return nullptr;
    auto* standIn = new StandIn;
    standIn->real = real::opendir(path);
    // Without a real directory nothing else supplies "." and "..", so they are added here.
    if (standIn->real == nullptr) {
        standIn->entries.push_back(entryNamed(".", DT_DIR));
        standIn->entries.push_back(entryNamed("..", DT_DIR));
    }
    for (const BusName& bus : buses)
        standIn->entries.push_back(entryNamed("i2c-" + std::to_string(bus.bus), DT_LNK));
    std::lock_guard guard(lock());
    standIns().insert(standIn);
    return reinterpret_cast<DIR*>(standIn);
}

bool readViewedDirectory(DIR* directory, dirent*& entry) {
    auto* standIn = reinterpret_cast<StandIn*>(directory);
    {
        std::lock_guard guard(lock());
        // Only the address is compared; a real DIR is never dereferenced as a StandIn.
        if (standIns().count(standIn) == 0) return false;
    }
    if (standIn->real != nullptr) {
        static auto* next = reinterpret_cast<dirent* (*)(DIR*)>(real::next("readdir"));
        entry = next(standIn->real);
        // The real directory's end falls through to the added entries. With a real i2c-0 and a bus
        // 7, the caller gets the real entries, then i2c-7, then null.
        if (entry != nullptr) return true;
    }
    entry = standIn->next < standIn->entries.size() ? &standIn->entries[standIn->next++] : nullptr;
    return true;
}

bool rewindViewedDirectory(DIR* directory) {
    auto* standIn = reinterpret_cast<StandIn*>(directory);
    {
        std::lock_guard guard(lock());
        if (standIns().count(standIn) == 0) return false;
    }
    if (standIn->real != nullptr) {
        static auto* next = reinterpret_cast<void (*)(DIR*)>(real::next("rewinddir"));
        next(standIn->real);
    }
    // Starts the added entries again as they were listed at opening; the buses are not listed
    // anew.
    standIn->next = 0;
    return true;
}

std::optional<int> closeViewedDirectory(DIR* directory) {
    auto* standIn = reinterpret_cast<StandIn*>(directory);
    {
        std::lock_guard guard(lock());
        if (standIns().erase(standIn) == 0) return {};
    }
    int result = 0;
    if (standIn->real != nullptr) {
        static auto* next = reinterpret_cast<int (*)(DIR*)>(real::next("closedir"));
        result = next(standIn->real);
    }
    delete standIn;
    return result;
}

bool isViewedDirectory(const char* path) {
    if (path == nullptr) return false;
    std::string wanted = path;
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    const std::string folder = classFolder();
    // Without buses the class folder is left to the real stat, just as openViewedDirectory leaves
    // it to the real opendir.
    if (wanted == folder) return !listBuses().empty();
    return busEntry(wanted, folder).has_value();
}

}  // namespace preload
