// One entry-point call, from its start to its call-log line. Made at the
// top of an entry point, it takes the adapter's lock, loads the scenario if
// none is yet, delivers the injections due before the call and picks the
// fault rule that applies. The entry point then records its arguments in
// log(), asks for its open channel, takes the rule's limits, reports its
// counts and ends with its status; when the scope goes, it writes the
// call-log line. What the fault rules do lives in fault_rules.h.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "adapter.h"
#include "fault_rules.h"

namespace vd2xx {

class CallScope {
  public:
    // `size` is the byte count of FT_Write and FT_Read, for rules with "count".
    explicit CallScope(Entry entry, std::optional<uint32_t> size = std::nullopt);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    Adapter& adapter() { return adapter_; }

    // The call-log entry's fields after "call": the arguments, then the
    // outputs the call wrote (an output it did not write is left out).
    LogRecord& log() { return record_; }

    // Whether the call goes ahead: not without a usable scenario (every call
    // then fails with status 18), nor under a rule that replaces it.
    bool runs() const { return runs_; }

    // The open channel behind `handle`, or null: the call does not go ahead,
    // the handle is not open (the call then fails with status 1), or its
    // chip was unplugged (the call fails as unpluggedStatus() says; FT_Close
    // gets the channel, to give the handle back).
    Channel* channel(Handle handle);
    // FT_Open: the device at `position` of the driver's list, or null: the
    // call does not go ahead, or fails with status 2 (none there, or its
    // chip is gone). Called before the call's own checks, so that an
    // unplugging rule takes the chip whatever the call returns.
    Channel* listed(int position);

    // The applying rule's limits and counts (fault_rules.h).
    uint32_t bytesTaken(uint32_t count) const { return vd2xx::bytesTaken(fault_, count); }
    uint32_t deliveryLimit(uint32_t wanted) const { return vd2xx::deliveryLimit(fault_, wanted); }
    uint32_t reported(uint32_t truth, uint32_t limit) const {
        return reportedCount(fault_, truth, limit);
    }

    // The call's result from the status it came to (a rule's status takes
    // its place); without one, that of a call that did not go ahead.
    Status end(Status own);
    Status end() const { return status_; }

    // An exception reached the entry point: nothing may cross the C
    // boundary, so the call fails with status 18 and stderr says why.
    Status failed(const std::exception& e);

  private:
    // An unplugging rule without a device of its own takes the chip of the
    // device that the call concerns.
    void unplugIfDue(const Channel* channel);

    Adapter& adapter_;
    std::lock_guard<std::mutex> lock_;
    Entry entry_;
    const FaultConfig* fault_ = nullptr;
    bool runs_ = false;
    Status status_ = kOtherError;
    LogRecord record_;
};

}  // namespace vd2xx
