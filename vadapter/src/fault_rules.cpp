/*
 * Checks which entry points a fault key may stand with, then works out what a rule does to a
 * running call. applyingFault picks the rule, and the functions that take its pointer treat null
 * or an unset field as leaving the call alone. The only state is the caller's counts vector, which
 * has to persist from call to call and hold an element for each rule.
 */
#include "fault_rules.h"

#include <algorithm>

namespace vd2xx {

const char* misapplied(FaultKey key, Entry entry) {
    switch (key) {
        case FaultKey::Count:
            if (entry == Entry::Write || entry == Entry::Read) return nullptr;
            return "applies to FT_Write and FT_Read only";
        case FaultKey::Take:
            if (entry == Entry::Write) return nullptr;
            return "applies to FT_Write only";
        case FaultKey::Deliver:
            if (entry == Entry::Read) return nullptr;
            return "applies to FT_Read only";
        case FaultKey::Overstate:
            switch (entry) {
                case Entry::CreateDeviceInfoList:
                case Entry::GetDeviceInfoList:
                case Entry::GetQueueStatus:
                case Entry::Read:
                case Entry::Write:
                    return nullptr;
                default:
                    return "applies to the calls that report a count only";
            }
        case FaultKey::Unplug:
            // These calls concern no device: the rule must name one.
            switch (entry) {
                case Entry::GetLibraryVersion:
                case Entry::CreateDeviceInfoList:
                case Entry::GetDeviceInfoList:
                    return "needs \"device\" on a call that concerns no device";
                default:
                    return nullptr;
            }
    }
    return nullptr;
}

// Tests whether the optionals are set, not their values, so a take of 0 is an effect; a device
// alone is not.
bool hasEffect(const FaultConfig& fault) {
    return fault.status || fault.take || fault.deliver || fault.overstate || fault.unplug;
}

const FaultConfig* applyingFault(const std::vector<FaultConfig>& faults,
                                 std::vector<uint32_t>& counts, Entry entry,
                                 std::optional<uint32_t> size) {
    const FaultConfig* fault = nullptr;
    for (size_t i = 0; i < faults.size(); ++i) {
        const FaultConfig& candidate = faults[i];
        // The null test stands last so that later rules still count a call an earlier rule has
        // won. With rules for the second and third FT_Write, write 2 raises both counts to 2 and
        // write 3 then meets the second rule; testing null first would leave its count one behind.
        if (candidate.when.concerns(entry, size) && candidate.when.matches(++counts[i]) &&
            fault == nullptr) {
            fault = &candidate;
        }
    }
    return fault;
}

bool replacesCall(const FaultConfig* fault) {
    return fault != nullptr && fault->status && !fault->take && !fault->deliver &&
           !fault->overstate;
}

// A set status wins even when it is kOk, so a rule can also turn the call's own failure into
// success.
Status resultStatus(const FaultConfig* fault, Status own) {
    return fault != nullptr && fault->status ? *fault->status : own;
}

uint32_t bytesTaken(const FaultConfig* fault, uint32_t count) {
    return fault != nullptr && fault->take ? std::min(*fault->take, count) : count;
}

uint32_t deliveryLimit(const FaultConfig* fault, uint32_t wanted) {
    return fault != nullptr && fault->deliver ? *fault->deliver : wanted;
}

Status unpluggedStatus(Entry entry) {
    switch (entry) {
        case Entry::Close:
            return kOk;
        case Entry::Read:
        case Entry::Write:
        case Entry::GetQueueStatus:
            return kIoError;
        default:
            return kDeviceNotFound;
    }
}

uint32_t reportedCount(const FaultConfig* fault, uint32_t truth, uint32_t limit) {
    if (fault == nullptr || !fault->overstate) return truth;
    // Added in 64 bits because the sum can pass UINT32_MAX: 4294967290 plus 10 is reported as
    // 4294967295, where 32 bits would wrap to 4.
    const uint64_t value = uint64_t{limit} + *fault->overstate;
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace vd2xx
