// The adapter as a whole: the installed scenario with its channels, the
// modeled clock, the fault rules and their call counters, and the observers
// (call log, transcript, waveform). One instance per loaded module; every
// entry point (through its CallScope) and control function runs under its
// lock.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "driver_types.h"
#include "entry_point_names.h"
#include "line_log.h"
#include "nv_store.h"
#include "scenario.h"
#include "transcript.h"
#include "vcd_writer.h"

namespace vd2xx {

using LogRecord = nlohmann::ordered_json;

class Adapter {
  public:
    static Adapter& instance();

    Adapter() = default;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;
    ~Adapter();

    // For the entry points, under a CallScope (which holds the lock). The
    // driver's list is the one the last FT_CreateDeviceInfoList made
    // (refreshList(); before the first, every device): a chip unplugged
    // since then is still in it.
    size_t refreshList();
    size_t listedCount() const { return list_.size(); }
    Channel* listedAt(int position);
    // The channel whose handle is open, its chip plugged in or not.
    Channel* openChannel(Handle handle);
    // Unplugs every channel of the chip of the device at `position` in the
    // scenario's list.
    void unplugChip(unsigned position);

    // One line on stderr, after the adapter's prefix.
    static void complain(const std::string& message);

    // The control interface (each takes the lock itself).
    int loadScenarioText(const char* text);
    void resetToEnvironment();
    const char* lastError();
    const char* callLog();
    const char* transcript();
    void clearLogs();
    const char* state();
    int injectReceived(unsigned device, const unsigned char* bytes, unsigned count);
    uint64_t modeledTimeNs();
    int replug(unsigned position);

  private:
    void controlInUse();
    void ensureLoaded();
    void loadFromEnvironment();
    void install(Scenario scenario);
    void breakDown(const std::string& message);
    void restartRecording();
    // The two ends of an entry-point call, for CallScope (which holds the
    // lock): the start loads the scenario if none is yet, delivers the
    // injections due before the call and returns the fault rule that
    // applies (null: none); the end writes the call-log line and moves the
    // waveform's tail.
    friend class CallScope;
    const FaultConfig* beginCall(Entry entry, std::optional<uint32_t> size);
    void endCall(Entry entry, const LogRecord& record, Status status);
    void finishTraces();
    // Writes what the chips and devices keep to the state file, if one is
    // named and anything changed.
    void carryState();
    // The positions of the channels of one chip: the devices of its type at
    // its USB location (LocId without the channel bits); a type 8 chip has
    // one channel.
    std::vector<unsigned> chipOf(unsigned position) const;
    std::unique_ptr<Channel> makeChannel(unsigned position);

    std::mutex mutex_;
    bool loaded_ = false;
    bool broken_ = false;
    std::string lastError_;
    std::string returnedText_;
    bool carryFailed_ = false;  // a failure to write the state file is told once

    Scenario scenario_;
    std::vector<uint32_t> faultCounts_;   // calls each fault rule concerned so far
    std::vector<uint32_t> injectCounts_;  // the same for each injection
    uint64_t sequence_ = 0;
    Clock clock_;
    NvStore store_;
    LineLog callLog_;
    Transcript transcript_;
    VcdWriter vcd_;
    std::vector<std::unique_ptr<Channel>> channels_;  // the newest at each scenario position
    std::vector<std::unique_ptr<Channel>> unpluggedChannels_;  // replaced by a replug
    std::vector<Channel*> list_;
    uintptr_t channelsMade_ = 0;  // since the installation: each gets a handle of its own
};

}  // namespace vd2xx
