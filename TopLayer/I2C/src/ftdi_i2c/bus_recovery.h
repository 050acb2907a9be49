// Bringing a channel's engine and bus back to a known state: after a checked
// transaction failed, and before the first one on a bus whose state is not
// known (after the initialisation, after bytes that other functions wrote).
//
// A failed transaction can leave the engine waiting inside a command (a
// write cut short) and a device inside its transaction: in the middle of a
// write, or holding SDA low for its acknowledge or for a bit that it sends.
// A start sent on such a bus is not seen, and the next transaction's bytes
// would reach that device as data. So nothing of a transaction goes out
// until the lines have been read free in a round trip of their own.
#pragma once

#include <cstdint>

#include "tavrel_i2c.h"
#include "transfer_timing.h"

namespace i2c_transfer {

// Makes sure that the next transaction starts on a free bus: when the
// channel's record does not know the bus to be free, the lines are released
// and read in a round trip of their own, and a bus that does not read free
// is recovered. FT_OK when the bus is free; FT_OTHER_ERROR when it could not
// be freed (a stuck device, a short), with `held` (may be null) told which
// line stayed low as recoverBus tells it; or the failure of a round trip.
FT_STATUS prepareBus(FT_HANDLE handle, const TransferTiming& timing, FT_STATUS* held = nullptr);

// Frees the bus after a failure: the engine restarted when it may be inside
// a command, the receive queue emptied, then rounds of a clock pulse with SDA
// released (SCL low, then high), a start and a stop, each read back, until
// the lines read free after the stop (at most ten: nine pulses take a device
// through the rest of a byte that it sends and its acknowledge). Every rising
// edge of it finds SDA released, so that a device inside a byte that it
// receives takes a 1 and never a 0 (the only byte a cut can leave at its
// last bit ends in a 1, which a command of its own sends); the start ends the
// transaction of a device that lets SDA go, and the stop frees the bus. FT_OK when the bus reads
// free; FT_OTHER_ERROR when it does not, and then `held` (may be null)
// receives I2C_STATUS_SCL_STUCK when SCL read low at the last read (on a
// stretching channel as low pin 7 reads it), else I2C_STATUS_SDA_STUCK; or
// the failure of the driver. Every call counts as one recovery of the
// channel (I2C_RecoveryCount).
FT_STATUS recoverBus(FT_HANDLE handle, const TransferTiming& timing, FT_STATUS* held = nullptr);

}  // namespace i2c_transfer
