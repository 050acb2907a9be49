/*
 * Dumps wire levels to disk as they change. open() writes the declarations and the starting
 * levels, which levels_ then tracks; change() compares against it, so a repeated level adds
 * nothing to the file. lastStamp_ is the newest time written, and no later stamp goes below it.
 * With no file open, change(), tail() and finish() return at once, so callers need not ask first.
 */
#include "vcd_writer.h"

#include <algorithm>

namespace vd2xx {

// Counts in base 94 with the lowest digit first, so no two indexes share a code: 0 gives "!", 93
// gives "~", and 94 (device 9, wire 4) gives "!" followed by a double quote.
std::string VcdWriter::identifier(unsigned index) {
    // Printable characters '!' to '~', as many as the index needs.
    std::string id;
    do {
        id += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index > 0);
    return id;
}

bool VcdWriter::open(const std::string& path, const std::vector<WireLevels>& initial) {
    // Closes a dump that is still open, before file_ is overwritten and its stream lost.
    finish(0);
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return false;
    levels_ = initial;
    lastStamp_ = 0;
    changedSinceTail_ = false;
    std::fputs("$version vd2xx virtual adapter $end\n$timescale 1 ns $end\n", file_);
    for (unsigned device = 0; device < levels_.size(); ++device) {
        std::fprintf(file_, "$scope module dev%u $end\n", device);
        for (unsigned wire = 0; wire < kWiresPerDevice; ++wire) {
            std::string name = wire == 0   ? "scl"
                               : wire == 1 ? "sda"
                                           : "upper" + std::to_string(wire - 2);
            if (device > 0) {  // tools select wires by name
                // Appended in two steps: GCC 12 at -O3 flags "@" + std::string falsely.
                name += '@';
                name += std::to_string(device);
            }
            std::fprintf(file_, "$var wire 1 %s %s $end\n",
                         identifier(device * kWiresPerDevice + wire).c_str(), name.c_str());
        }
        std::fputs("$upscope $end\n", file_);
    }
    std::fputs("$enddefinitions $end\n#0\n$dumpvars\n", file_);
    for (unsigned device = 0; device < levels_.size(); ++device) {
        for (unsigned wire = 0; wire < kWiresPerDevice; ++wire) {
            std::fprintf(file_, "%c%s\n", levels_[device][wire] ? '1' : '0',
                         identifier(device * kWiresPerDevice + wire).c_str());
        }
    }
    std::fputs("$end\n", file_);
    std::fflush(file_);
    return true;
}

// A time at or before lastStamp_ writes no line, so the change that follows falls under the newest
// stamp: times in a dump must not run backwards.
void VcdWriter::timestamp(uint64_t ns) {
    if (ns > lastStamp_) {
        std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(ns));
        lastStamp_ = ns;
    }
}

void VcdWriter::change(unsigned device, unsigned wire, bool level, Time at) {
    if (file_ == nullptr || device >= levels_.size()) return;
    if (levels_[device][wire] == level) return;
    levels_[device][wire] = level;
    timestamp(toNanoseconds(at));
    std::fprintf(file_, "%c%s\n", level ? '1' : '0',
                 identifier(device * kWiresPerDevice + wire).c_str());
    std::fflush(file_);
    changedSinceTail_ = true;
}

void VcdWriter::tail(Time now) {
    if (file_ == nullptr || !changedSinceTail_) return;
    const uint64_t ns = toNanoseconds(now);
    // The flag stays set here, so a later call whose time has moved on still writes the stamp.
    if (ns <= lastStamp_) return;
    timestamp(ns);
    std::fflush(file_);
    changedSinceTail_ = false;
}

void VcdWriter::finish(Time now) {
    if (file_ == nullptr) return;
    // With lastStamp_ at 5000, finish(0) from the destructor still writes #6000.
    timestamp(std::max(toNanoseconds(now), lastStamp_) + 1000);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace vd2xx
