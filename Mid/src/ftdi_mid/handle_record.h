// What the library knows of each handle it opened or initialised: where the
// channel sits and how it was set up. The record has no fixed limit and is
// safe while several threads each use their own handles.
#pragma once

#include <cstdint>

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
