// The per-handle record: an array guarded by one mutex. Room for the first
// few handles is part of the library itself, so that the usual handful of
// open channels costs no heap; beyond that the array moves to the heap and
// doubles whenever it is full, and moves back once few enough are left.
// Entries move, so each handle's lock lives in a node of its own that the
// entry points to, made when the handle is first locked.
#include "handle_record.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "infra.h"

namespace {

struct Entry {
    FT_HANDLE handle;
    Mid_HandleRecord record;
    Mid_HandleLockNode* lock;  // null until the handle is first locked
};

constexpr uint32_t kBuiltInRoom = 8;

std::mutex guard;
// Records with `unplugged` set; changed under the guard.
std::atomic<uint32_t> unpluggedRecords{0};
Entry builtIn[kBuiltInRoom];
Entry* entries = builtIn;
uint32_t room = kBuiltInRoom;
uint32_t used = 0;

// The entry of `handle`, or null. Called with the guard held.
Entry* find(FT_HANDLE handle) {
    for (uint32_t i = 0; i < used; ++i) {
        if (entries[i].handle == handle) return &entries[i];
    }
    return nullptr;
}

// Moves the entries into `target` of `targetRoom` and gives a heap block
// they leave back. Called with the guard held.
void moveEntries(Entry* target, uint32_t targetRoom) {
    std::memcpy(target, entries, size_t{used} * sizeof(Entry));
    if (entries != builtIn) Infra_Free(entries);
    entries = target;
    room = targetRoom;
}

// Drops one reference to `lock` and deletes it with the last. Called with the
// guard held.
void dropReference(Mid_HandleLockNode* lock) {
    if (--lock->references == 0) delete lock;
}

// A new entry for `handle`, the array grown when it is full; null when the
// heap has no room for it. Its record is that of a handle opened elsewhere
// and not initialised. Called with the guard held.
Entry* add(FT_HANDLE handle) {
    if (used == room) {
        if (room > UINT32_MAX / 2) return nullptr;
        auto* larger = static_cast<Entry*>(Infra_Malloc(size_t{room} * 2 * sizeof(Entry)));
        if (larger == nullptr) return nullptr;
        moveEntries(larger, room * 2);
    }
    Entry* entry = &entries[used++];
    *entry = Entry{handle, Mid_HandleRecord{0, 0, false, true}, nullptr};
    return entry;
}

}  // namespace

FT_STATUS Mid_RememberHandle(FT_HANDLE handle, uint32_t locId) {
    if (handle == nullptr) return FT_OK;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry == nullptr) entry = add(handle);
    if (entry == nullptr) return FT_INSUFFICIENT_RESOURCES;
    if (entry->record.unplugged) unpluggedRecords.fetch_sub(1, std::memory_order_relaxed);
    entry->record = Mid_HandleRecord{locId, 0, false, true};
    return FT_OK;
}

void Mid_ForgetHandle(FT_HANDLE handle) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry == nullptr) return;
    if (entry->record.unplugged) unpluggedRecords.fetch_sub(1, std::memory_order_relaxed);
    if (entry->lock != nullptr) dropReference(entry->lock);
    *entry = entries[--used];
    if (entries != builtIn && used <= kBuiltInRoom) moveEntries(builtIn, kBuiltInRoom);
}

bool Mid_LookUpHandle(FT_HANDLE handle, Mid_HandleRecord* record) {
    if (handle == nullptr) return false;
    std::lock_guard<std::mutex> lock(guard);
    const Entry* entry = find(handle);
    if (entry == nullptr) return false;
    *record = entry->record;
    return true;
}

FT_STATUS Mid_RecordInitialisation(FT_HANDLE handle, uint32_t deviceType, bool initialised,
                                   bool threePhase) {
    if (handle == nullptr) return FT_OK;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry == nullptr) {
        entry = add(handle);
        if (entry == nullptr) return FT_INSUFFICIENT_RESOURCES;
    }
    entry->record.deviceType = deviceType;
    entry->record.initialised = initialised;
    entry->record.threePhase = threePhase;
    return FT_OK;
}

void Mid_RecordClock(FT_HANDLE handle, uint32_t clockRate) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry != nullptr) entry->record.clockRate = clockRate;
}

namespace {

// Applies `change` to the record of `handle`, if there is one.
template <typename Change>
void changeRecord(FT_HANDLE handle, Change change) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry != nullptr) change(entry->record);
}

}  // namespace

void Mid_RecordEngineReset(FT_HANDLE handle, uint32_t options, uint8_t latencyMs) {
    changeRecord(handle, [options, latencyMs](Mid_HandleRecord& record) {
        record.engineUnsure = false;
        record.busSettled = false;
        record.options = options;
        record.clockSet = false;
        record.upperPinsSet = false;
        record.stretching = (options & CONF_CLOCK_STRETCHING) != 0;
        record.stretchLimitUs = MID_DEFAULT_STRETCH_LIMIT_US;
        record.latencyMs = latencyMs;
    });
}

void Mid_RecordStretchLimit(FT_HANDLE handle, uint32_t microseconds) {
    changeRecord(
        handle, [microseconds](Mid_HandleRecord& record) { record.stretchLimitUs = microseconds; });
}

void Mid_NoteRecovery(FT_HANDLE handle) {
    changeRecord(handle, [](Mid_HandleRecord& record) { ++record.recoveries; });
}

void Mid_RecordClockSetting(FT_HANDLE handle, bool slowBase, uint16_t divisor) {
    changeRecord(handle, [slowBase, divisor](Mid_HandleRecord& record) {
        record.clockSet = true;
        record.slowBase = slowBase;
        record.divisor = divisor;
    });
}

void Mid_RecordUpperPins(FT_HANDLE handle, uint8_t value, uint8_t direction) {
    changeRecord(handle, [value, direction](Mid_HandleRecord& record) {
        record.upperPinsSet = true;
        record.upperValue = value;
        record.upperDirection = direction;
    });
}

void Mid_NoteEngineUnsure(FT_HANDLE handle) {
    changeRecord(handle, [](Mid_HandleRecord& record) {
        record.engineUnsure = true;
        record.busSettled = false;
    });
}

void Mid_NoteEngineKnown(FT_HANDLE handle) {
    changeRecord(handle, [](Mid_HandleRecord& record) { record.engineUnsure = false; });
}

void Mid_NoteBusSettled(FT_HANDLE handle, bool settled) {
    changeRecord(handle, [settled](Mid_HandleRecord& record) { record.busSettled = settled; });
}

bool Mid_KnownUnplugged(FT_HANDLE handle) {
    if (unpluggedRecords.load(std::memory_order_relaxed) == 0) return false;
    Mid_HandleRecord record;
    return Mid_LookUpHandle(handle, &record) && record.unplugged;
}

void Mid_NoteUnplugged(FT_HANDLE handle) {
    changeRecord(handle, [](Mid_HandleRecord& record) {
        if (!record.unplugged) unpluggedRecords.fetch_add(1, std::memory_order_relaxed);
        record.unplugged = true;
    });
}

bool Mid_LearnUnplugging(FT_HANDLE handle, bool learns) {
    bool before = false;
    changeRecord(handle, [&](Mid_HandleRecord& record) {
        before = record.learnsUnplugging;
        record.learnsUnplugging = learns;
    });
    return before;
}

Mid_HandleLockNode* Mid_ReferenceHandleLock(FT_HANDLE handle) {
    if (handle == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(guard);
    Entry* entry = find(handle);
    if (entry == nullptr) entry = add(handle);
    if (entry == nullptr) return nullptr;
    if (entry->lock == nullptr) {
        // Not from the library's counted heap: the lock is no buffer of a
        // call, and a handle's first call allocates as many blocks as its
        // later ones.
        entry->lock = new (std::nothrow) Mid_HandleLockNode;
        if (entry->lock == nullptr) return nullptr;
        entry->lock->references = 1;
    }
    ++entry->lock->references;
    return entry->lock;
}

void Mid_ReleaseHandleLock(Mid_HandleLockNode* handleLock) {
    std::lock_guard<std::mutex> lock(guard);
    dropReference(handleLock);
}
