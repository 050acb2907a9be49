// What the library knows of each handle it opened, initialised or carried
// bytes on: where the channel sits, how it was set up, and the lock that keeps
// one call's exchange whole while other threads use the same handle. The
// record has no fixed limit and is safe for any number of threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "tavrel_i2c.h"

// The stretch limit of a channel until I2C_SetStretchLimit changes it: the
// SMBus figure, 25 ms.
constexpr uint32_t MID_DEFAULT_STRETCH_LIMIT_US = 25000;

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

    // The engine may be waiting inside a command that a write cut short or
    // that failed: the next bytes written would be taken as its parameters.
    bool engineUnsure = false;
    // The last bytes on the bus were a checked transaction or a recovery
    // that left the lines free: the next checked transaction needs no check
    // of its own first.
    bool busSettled = false;

    // What an engine restart sets up again: the options of the
    // initialisation, its clock, and the upper pins as last written.
    uint32_t options = 0;
    bool clockSet = false;
    bool slowBase = false;  // divide-by-5 on
    uint16_t divisor = 0;
    bool upperPinsSet = false;
    uint8_t upperValue = 0;
    uint8_t upperDirection = 0;

    // Clock stretching: the initialisation asked for it (CONF_CLOCK_STRETCHING
    // on a chip with adaptive clocking), the longest a device may hold SCL low
    // at one place, and the latency timer that the initialisation set (the
    // longest the chip holds answers back).
    bool stretching = false;
    uint32_t stretchLimitUs = MID_DEFAULT_STRETCH_LIMIT_US;
    uint8_t latencyMs = 0;
    // Bus recoveries since the handle was opened (initialisations included).
    uint32_t recoveries = 0;
    // The chip behind the handle is known to be unplugged: no driver call
    // is made on the handle any more, but its close.
    bool unplugged = false;
    // A bus service runs on the handle (Mid_LearnUnplugging): a driver call
    // that fails has the library look for the chip in the device list.
    bool learnsUnplugging = false;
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

// The notes below change the record of a handle it knows; others are left
// out (nothing is added).

// The initialisation reset the engine: no command is pending, nothing is
// known of the bus, the upper pins are inputs; `options` are its options and
// `latencyMs` its latency timer. The stretch limit goes back to its default.
void Mid_RecordEngineReset(FT_HANDLE handle, uint32_t options, uint8_t latencyMs);

// The stretch limit of a channel, in microseconds.
void Mid_RecordStretchLimit(FT_HANDLE handle, uint32_t microseconds);

// One more recovery of the channel's bus.
void Mid_NoteRecovery(FT_HANDLE handle);

// The clock setting that the initialisation programmed.
void Mid_RecordClockSetting(FT_HANDLE handle, bool slowBase, uint16_t divisor);

// The upper pins as a whole write left them.
void Mid_RecordUpperPins(FT_HANDLE handle, uint8_t value, uint8_t direction);

// A write failed or was cut short: the engine may be inside a command, and
// the bus is in no known state.
void Mid_NoteEngineUnsure(FT_HANDLE handle);

// The engine is known to be between commands again.
void Mid_NoteEngineKnown(FT_HANDLE handle);

// Whether the bus is known to be free for the next checked transaction.
void Mid_NoteBusSettled(FT_HANDLE handle, bool settled);

// Whether the chip behind `handle` is known to be unplugged. Cheap while no
// handle's chip is: one atomic read.
bool Mid_KnownUnplugged(FT_HANDLE handle);

// The chip behind `handle` was found unplugged; the record keeps it until the
// handle is closed (or its value opened anew).
void Mid_NoteUnplugged(FT_HANDLE handle);

// Whether a failing driver call on `handle` looks for the chip in the device
// list; returns the setting it replaces.
bool Mid_LearnUnplugging(FT_HANDLE handle, bool learns);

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
