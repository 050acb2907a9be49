/*
 * Takes one call through the adapter under its lock. The constructor picks the fault rule,
 * channel() or listed() finds the device, and end() or failed() settles the status that the
 * destructor logs. A call that settles nothing keeps kOtherError.
 */
#include "call_scope.h"

#include <string>

namespace vd2xx {

CallScope::CallScope(Entry entry, std::optional<uint32_t> size)
    : adapter_(Adapter::instance()),
      lock_(adapter_.mutex_),
      entry_(entry),
      record_(LogRecord::object()) {
    fault_ = adapter_.beginCall(entry, size);
    if (adapter_.broken_) return;  // the message went to stderr when it broke down
    if (fault_ != nullptr && fault_->unplug && fault_->device) adapter_.unplugChip(*fault_->device);
    if (replacesCall(fault_)) {
        status_ = *fault_->status;  // the call fails and nothing happens
        return;
    }
    runs_ = true;
}

CallScope::~CallScope() {
    // This body runs before lock_ is destroyed, so the log line is written with the adapter still
    // locked.
    adapter_.endCall(entry_, record_, status_);
}

void CallScope::unplugIfDue(const Channel* channel) {
    if (channel != nullptr && fault_ != nullptr && fault_->unplug && !fault_->device) {
        adapter_.unplugChip(channel->position());
    }
}

Channel* CallScope::channel(Handle handle) {
    Channel* channel = adapter_.openChannel(handle);
    unplugIfDue(channel);  // also under a rule that replaces the call
    if (!runs_) return nullptr;
    // An unknown handle only sets the status here; the null itself goes out through the last
    // return.
    if (channel == nullptr) {
        status_ = resultStatus(fault_, kInvalidHandle);
    } else if (channel->unplugged() && entry_ != Entry::Close) {
        status_ = resultStatus(fault_, unpluggedStatus(entry_));
        return nullptr;
    }
    return channel;
}

Channel* CallScope::listed(int position) {
    Channel* channel = adapter_.listedAt(position);
    // Unplugging comes before the test below, so the very call that takes the chip already gets
    // null.
    unplugIfDue(channel);
    if (!runs_ || channel == nullptr || channel->unplugged()) return nullptr;
    return channel;
}

Status CallScope::end(Status own) {
    status_ = resultStatus(fault_, own);
    return status_;
}

Status CallScope::failed(const std::exception& e) {
    Adapter::complain(std::string(entryName(entry_)) + ": " + e.what());
    status_ = kOtherError;
    return status_;
}

}  // namespace vd2xx
