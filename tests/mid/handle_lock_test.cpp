// The per-handle lock: a handle the library has never seen gets one (and the
// record of a handle opened elsewhere) at its first use, the same handle
// always gives the same lock, a thread that holds it may take it again, and a
// lock still referenced outlives its handle's record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "handle_lock.h"
#include "handle_record.h"

namespace {

FT_HANDLE fake(unsigned n) {
    return reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(0x7E000000u + 16u * n));
}

TEST(HandleLock, AnUnknownHandleGetsALockAndTheRecordOfAHandleOpenedElsewhere) {
    Mid_HandleRecord record{};
    ASSERT_FALSE(Mid_LookUpHandle(fake(0), &record));
    Mid_HandleLockNode* first = Mid_ReferenceHandleLock(fake(0));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Mid_LookUpHandle(fake(0), &record));
    EXPECT_EQ(record.locId, 0u);
    EXPECT_EQ(record.deviceType, 0u);
    EXPECT_FALSE(record.initialised);
    EXPECT_TRUE(record.threePhase);
    EXPECT_EQ(record.clockRate, 0u);

    // Remembered again at an open, the handle keeps its lock; another handle
    // has one of its own.
    ASSERT_EQ(Mid_RememberHandle(fake(0), 0x11), FT_OK);
    Mid_HandleLockNode* again = Mid_ReferenceHandleLock(fake(0));
    Mid_HandleLockNode* other = Mid_ReferenceHandleLock(fake(1));
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    EXPECT_EQ(Mid_ReferenceHandleLock(nullptr), nullptr);

    Mid_ReleaseHandleLock(again);
    Mid_ReleaseHandleLock(other);
    Mid_ReleaseHandleLock(first);
    Mid_ForgetHandle(fake(0));
    Mid_ForgetHandle(fake(1));
}

// Taken twice by one thread (a public function calling another), the lock
// does not deadlock; another thread waits until both guards are gone.
TEST(HandleLock, TheHolderMayTakeItAgainAndOthersWait) {
    std::atomic<bool> inner{false};
    std::atomic<bool> otherGotIt{false};
    std::thread other;
    {
        const mid::HandleLock outer(fake(2));
        ASSERT_TRUE(outer.held());
        {
            const mid::HandleLock nested(fake(2));
            EXPECT_TRUE(nested.held());
            inner = true;
        }
        other = std::thread([&] {
            const mid::HandleLock waiting(fake(2));
            otherGotIt = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherGotIt.load()) << "the lock let a second thread in";
    }
    other.join();
    EXPECT_TRUE(inner.load());
    EXPECT_TRUE(otherGotIt.load());
    Mid_ForgetHandle(fake(2));
}

// The record goes (the handle is closed) while a guard still holds the lock:
// the guard keeps it until it ends, and the handle's next use gets a new one.
TEST(HandleLock, ALockStillHeldOutlivesItsRecord) {
    Mid_HandleLockNode* before = nullptr;
    {
        const mid::HandleLock held(fake(3));
        before = Mid_ReferenceHandleLock(fake(3));
        Mid_ForgetHandle(fake(3));
        Mid_HandleRecord record{};
        EXPECT_FALSE(Mid_LookUpHandle(fake(3), &record));
        // Still usable: the two references keep it.
        before->mutex.lock();
        before->mutex.unlock();
    }
    Mid_HandleLockNode* after = Mid_ReferenceHandleLock(fake(3));
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    Mid_ReleaseHandleLock(before);
    Mid_ReleaseHandleLock(after);
    Mid_ForgetHandle(fake(3));
}

}  // namespace
