/*
 * Holds the adapter's lock for a whole call and settles which status the call returns and logs.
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
    // `runs_` stays false and `status_` stays kOtherError.
    if (adapter_.broken_) return;  // the message went to stderr when it broke down
    if (replacesCall(fault_)) {
        status_ = *fault_->status;  // the call fails and nothing happens
        return;
    }
    runs_ = true;
}

CallScope::~CallScope() {
    // Members are destroyed after this body, so the log line is still written under the lock.
    adapter_.endCall(entry_, record_, status_);
}

Channel* CallScope::channel(Handle handle) {
    if (!runs_) return nullptr;
    Channel* channel = adapter_.openChannel(handle);
    if (channel == nullptr) status_ = resultStatus(fault_, kInvalidHandle);
    return channel;
}

Status CallScope::end(Status own) {
    // Stored as well as returned, because the destructor logs `status_`.
    status_ = resultStatus(fault_, own);
    return status_;
}

Status CallScope::failed(const std::exception& e) {
    Adapter::complain(std::string(entryName(entry_)) + ": " + e.what());
    status_ = kOtherError;
    return status_;
}

}  // namespace vd2xx
