// Round trips on a channel with clock stretching (CONF_CLOCK_STRETCHING).
//
// Adaptive clocking makes the engine wait, at every clock edge of a shift,
// until low pin 7 (wired to SCL) has followed it: a device that holds SCL
// low pauses the engine at any bit. Pin-state commands do not wait, and the
// stops and repeated starts are made of them. So the stream of a round trip
// pauses at a wait point just after SCL was released for one of them (see
// WaitPoint): the host reads the pins there, and while pin 7 reads low it
// reads them again until it reads high, before the rest of the stream (SDA's
// edge first) goes out.
//
// Time is measured on the driver: the answers are read with a short read
// timeout (a slice of the stretch limit), and a read that brings nothing, or
// a wait between two pin reads, counts one slice. The engine paused longer
// than the limit, or SCL still low at a wait point after it, is a stretch
// timeout: the channel's engine is set going again (a purge, adaptive
// clocking off and on, the engine restarted), and the host waits for the
// device to let SCL go for up to twice the limit more.
#pragma once

#include <cstdint>

#include "round_trip.h"
#include "stream_writer.h"
#include "tavrel_i2c.h"
#include "transfer_timing.h"

namespace i2c_transfer {

// roundTrip on a stretching channel: the stream is sent in the parts that its
// `waits` cut it into, each part's answers read (with the channel's stretch
// limit) before the next part goes out. FT_OK and the failures as for
// roundTrip, and I2C_STATUS_STRETCH_TIMEOUT when a device held SCL low for
// longer than the limit: the engine is then going again, the bus not yet
// freed.
FT_STATUS stretchRoundTrip(FT_HANDLE handle, const TransferTiming& timing, const uint8_t* stream,
                           uint32_t streamLength, uint8_t* reply, uint32_t replyLength,
                           const Framing& framing, const WaitPoint* waits, uint32_t waitCount,
                           bool* byDriver);

}  // namespace i2c_transfer
