// An IEEE 1364 value change dump of every device's bus: wires scl, sda and
// upper0 to upper7, one scope per device of the list (dev0, dev1, ...; the
// wires of device n > 0 are named scl@n, sda@n, ...), on the modeled clock
// with a 1 ns timescale. Changes are written and flushed
// as they happen; finish() adds a final timestamp after the last change.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "modeled_time.h"

namespace vd2xx {

enum class Wire { Scl = 0, Sda = 1, Upper0 = 2 };
constexpr unsigned kWiresPerDevice = 10;

using WireLevels = std::array<bool, kWiresPerDevice>;

class VcdWriter {
  public:
    VcdWriter() = default;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;
    ~VcdWriter() { finish(0); }

    // Starts a new file with one scope per device and the levels at time 0.
    // False when the file cannot be created.
    bool open(const std::string& path, const std::vector<WireLevels>& initial);
    bool isOpen() const { return file_ != nullptr; }

    void change(unsigned device, unsigned wire, bool level, Time at);
    // Marks that time has moved on to `now` (at the end of each driver call),
    // so that the last level has a visible width even if finish() never runs.
    void tail(Time now);
    // Writes the final timestamp, one microsecond after `now` or the last
    // change, and closes the file.
    void finish(Time now);

  private:
    void timestamp(uint64_t ns);
    static std::string identifier(unsigned index);

    std::FILE* file_ = nullptr;
    std::vector<WireLevels> levels_;
    uint64_t lastStamp_ = 0;
    bool changedSinceTail_ = false;
};

}  // namespace vd2xx
