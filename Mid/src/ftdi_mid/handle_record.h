// What the library knows of each handle it opened, initialised or carried
// bytes on: where the channel sits, how it was set up, and the lock that keeps
// one call's exchange whole while other threads use the same handle. The
// record has no fixed limit and is safe for any number of threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "tavrel_i2c.h"

struct Mid_HandleRecord {
    uint32_t locId;       // location of the channel when this library opened it (0 if unknown)
    uint32_t deviceType;  // chip type read at initialisation; 0 before
    bool initialised;     // the last I2C_InitChannel on it completed
    // Three-phase data clocking in effect. A handle opened here and not
    // initialised since is treated as clocking in three phases, so this is
    // true for it; an initialisation sets what holds from then on.
    bool threePhase;
    // The engine's clock in Hz as the initialisation set it (the bus runs at
    // two thirds of it with three-phase clocking); 0 before.
    uint32_t clockRate = 0;
};

// At open: a fresh record for `handle`, replacing whatever an earlier handle
// of the same value left. FT_INSUFFICIENT_RESOURCES when the heap has no room
// for it; a null handle is not recorded.
FT_STATUS Mid_RememberHandle(FT_HANDLE handle, uint32_t locId);

// At close: the record of `handle` goes; an unknown handle is left alone.
void Mid_ForgetHandle(FT_HANDLE handle);

// Copies the record of `handle`; false when the library does not know it.
bool Mid_LookUpHandle(FT_HANDLE handle, Mid_HandleRecord* record);

// Sets what an initialisation left, adding the handle (location unknown) when
// it is not known yet: FT_INSUFFICIENT_RESOURCES when there is no room for it.
FT_STATUS Mid_RecordInitialisation(FT_HANDLE handle, uint32_t deviceType, bool initialised,
                                   bool threePhase);

// Sets the engine clock that an initialisation programmed, for a handle the
// record knows (others are left out: nothing is added).
void Mid_RecordClock(FT_HANDLE handle, uint32_t clockRate);

// The lock of one handle. It outlives the handle's record for as long as a
// call still holds a reference to it, so that closing a handle while another
// thread waits on its lock leaves that thread a lock to take. Recursive: a
// public function that calls another one on the same handle takes it again.
struct Mid_HandleLockNode {
    std::recursive_mutex mutex;
    // One for the record, one for each call that holds or waits for the
    // lock; changed only under the registry's own lock.
    uint32_t references = 0;
};

// A reference to the lock of `handle`, made on first use; a handle the
// library does not know yet is recorded as a handle opened elsewhere and not
// initialised (location unknown, three-phase clocking assumed). Null for a
// null handle, or when the heap has no room for the record or the lock.
Mid_HandleLockNode* Mid_ReferenceHandleLock(FT_HANDLE handle);

// Gives back a reference from Mid_ReferenceHandleLock; the lock goes with the
// last one.
void Mid_ReleaseHandleLock(Mid_HandleLockNode* lock);
