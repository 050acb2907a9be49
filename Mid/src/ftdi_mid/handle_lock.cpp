// The per-handle guard: a reference to the handle's lock, taken from the
// record, and the lock held while the reference lasts.
#include "handle_lock.h"

namespace mid {

HandleLock::HandleLock(FT_HANDLE handle) : lock_(Mid_ReferenceHandleLock(handle)) {
    if (lock_ != nullptr) lock_->mutex.lock();
}

HandleLock::~HandleLock() {
    if (lock_ == nullptr) return;
    lock_->mutex.unlock();
    Mid_ReleaseHandleLock(lock_);
}

}  // namespace mid
