// The scenario's fault rules, all in one place: which calls a rule concerns,
// which of its keys apply to which entry points, which rule applies to a
// call, and what an applying rule does to the call (its status, the bytes
// an FT_Write hands on, the most bytes an FT_Read delivers, the count a call
// reports).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "driver_types.h"
#include "entry_point_names.h"

namespace vd2xx {

// A rule applies to calls of its entry point, and with "count" only to the
// FT_Write or FT_Read calls that move that many bytes (count, wanted): to
// the nth such call (from 1), or to every one.
struct CallMatch {
    Entry entry = Entry::Write;
    std::optional<uint32_t> size;
    uint32_t nth = 0;
    bool every = false;

    bool concerns(Entry called, std::optional<uint32_t> calledSize) const {
        return called == entry && (!size || size == calledSize);
    }
    // `count`: the calls this rule concerns so far, this one included.
    bool matches(uint32_t count) const { return every || count == nth; }
};

struct FaultConfig {
    CallMatch when;
    std::optional<Status> status;
    std::optional<uint32_t> take;     // FT_Write: bytes the engine receives
    std::optional<uint32_t> deliver;  // FT_Read: most bytes delivered
    // The count the call reports is this much more than it may be: for
    // FT_GetDeviceInfoList, FT_Read and FT_Write more than the room, the bytes
    // wanted or the bytes given; for FT_CreateDeviceInfoList and
    // FT_GetQueueStatus more than the truth. What moves does not change.
    std::optional<uint32_t> overstate;
    // The chip is unplugged when the call starts: the chip of the device the
    // call concerns (its handle's, FT_Open's list position), or of `device`
    // (a position in the scenario's list) when given.
    bool unplug = false;
    std::optional<unsigned> device;
};

// ---- In the scenario ------------------------------------------------------------

// The keys of a rule that say what it does, besides "status".
enum class FaultKey { Count, Take, Deliver, Overstate, Unplug };

// Why `key` cannot stand in a rule for `entry`, or null when it can.
const char* misapplied(FaultKey key, Entry entry);

// Whether the rule does anything at all.
bool hasEffect(const FaultConfig& fault);

// ---- On a call --------------------------------------------------------------------

// Every rule counts the calls it concerns (`counts`, one per rule); the
// first that matches applies. Null: none does.
const FaultConfig* applyingFault(const std::vector<FaultConfig>& faults,
                                 std::vector<uint32_t>& counts, Entry entry,
                                 std::optional<uint32_t> size);

// A rule with a status and nothing else (beside an unplugging) replaces the
// call: it fails with that status and nothing happens.
bool replacesCall(const FaultConfig* fault);

// The call's status: the rule's, where it has one, else the call's own.
Status resultStatus(const FaultConfig* fault, Status own);

// FT_Write: the bytes of `count` that the engine receives.
uint32_t bytesTaken(const FaultConfig* fault, uint32_t count);

// FT_Read: the most bytes of `wanted` that are delivered.
uint32_t deliveryLimit(const FaultConfig* fault, uint32_t wanted);

// The count a call reports: the true count, or under an "overstate" rule
// `limit` (the true count, for calls that no caller's limit bounds) plus the
// rule's excess, at most the largest 32-bit count.
uint32_t reportedCount(const FaultConfig* fault, uint32_t truth, uint32_t limit);

// What a call on a handle of an unplugged chip returns (FT_Close serves and
// returns 0): reads, writes and the queue status an I/O error, the other
// calls "device not found".
Status unpluggedStatus(Entry entry);

}  // namespace vd2xx
