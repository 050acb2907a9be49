// The guard that every public function carrying bytes on a handle holds for
// the whole of its exchange: its writes, the reads of their answers and any
// purge or recovery it does. Threads that share a handle thus take turns call
// by call, and each reads the answers of its own commands.
#pragma once

#include "handle_record.h"
#include "tavrel_i2c.h"

namespace mid {

class HandleLock {
  public:
    // Waits for the lock of `handle` and holds it until the guard goes. A
    // handle the library does not know yet is given a lock (and a record) on
    // first use. When the heap has no room for them, or for a null handle, the
    // guard holds nothing and the call runs unlocked, as a call on an unshared
    // handle would; held() tells.
    explicit HandleLock(FT_HANDLE handle);
    ~HandleLock();

    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    bool held() const { return lock_ != nullptr; }

  private:
    Mid_HandleLockNode* lock_;
};

// Held by a bus service (a checked transaction, a batch) for the whole of its
// exchange: a driver call on the handle that fails meanwhile has the library
// look for the chip in the device list, and a chip that is gone is known from
// then on (Mid_AfterDriverFailure). The setting it found comes back when it
// goes, so that services may call each other.
class LearnsUnplugging {
  public:
    explicit LearnsUnplugging(FT_HANDLE handle)
        : handle_(handle), before_(Mid_LearnUnplugging(handle, true)) {}
    ~LearnsUnplugging() { Mid_LearnUnplugging(handle_, before_); }

    LearnsUnplugging(const LearnsUnplugging&) = delete;
    LearnsUnplugging& operator=(const LearnsUnplugging&) = delete;

  private:
    FT_HANDLE handle_;
    bool before_;
};

}  // namespace mid
