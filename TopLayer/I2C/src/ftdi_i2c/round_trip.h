// One round trip of a checked transaction or of a bus recovery: the stream
// in one USB write, its answers in one USB read, framed by markers that
// change from one round trip to the next.
//
// A stream begins with two bad opcodes and ends with two more and a
// send-immediate. The engine answers each bad opcode with its echo
// (MPSSE_BAD_COMMAND_ECHO, opcode), so the answers begin and end with four
// echoes. The opcodes are picked anew for every round trip from the two bad
// opcodes: answers left over from an earlier round trip (still in the
// receive queue, or arriving late) never frame like this one's, however
// whole they look.
#pragma once

#include <cstdint>

#include "stream_writer.h"
#include "tavrel_i2c.h"

namespace i2c_transfer {

struct Framing {
    uint8_t head[2];
    uint8_t tail[2];
};

// A failing status of the driver, through the debug hook. The statuses that
// the checked transactions give for what happened on the bus (an address or
// a byte not acknowledged, a bus not idle) would be taken for that when the
// driver gives them: they come back as FT_IO_ERROR.
FT_STATUS driverFailure(FT_STATUS status);

// The framing of the next round trip.
Framing nextFraming();

// The stream's first and last bytes.
void writeHead(StreamWriter& out, const Framing& framing);
void writeTail(StreamWriter& out, const Framing& framing);

// The echoes around a round trip's answers.
constexpr uint32_t ECHO_LENGTH = 2;
constexpr uint32_t HEAD_REPLY_LENGTH = 2 * ECHO_LENGTH;
constexpr uint32_t FRAME_REPLY_LENGTH = 4 * ECHO_LENGTH;

// Answers waiting before anything is written belong to no round trip to come:
// they are dropped (a purge only when the queue holds some), so that they
// cannot be taken for its answers. A failing status of the driver comes back.
FT_STATUS emptyReceiveQueue(FT_HANDLE handle);

// Writes `stream` and reads `replyLength` bytes of answers into `reply`.
// FT_OK when the driver took the whole stream and delivered every answer
// between this round trip's echoes. A driver's failing status comes back as
// it came (through the debug hook); a write cut short, a read that came
// short or answers framed otherwise give FT_IO_ERROR. A write cut inside a
// command is completed with the rest of that command, so that the engine is
// between two commands again (the channel's record says whether that
// worked: see Mid_HandleRecord::engineUnsure).
// `byDriver` (may be null) tells whether a failure is the driver's own status
// rather than a count or framing that the round trip found wrong.
FT_STATUS roundTrip(FT_HANDLE handle, const uint8_t* stream, uint32_t streamLength, uint8_t* reply,
                    uint32_t replyLength, const Framing& framing, bool* byDriver = nullptr);

// The write of a round trip on its own: FT_OK when the driver took the whole
// stream; a cut write is completed as roundTrip does and gives FT_IO_ERROR.
// `byDriver` as for roundTrip (not null).
FT_STATUS sendStream(FT_HANDLE handle, const uint8_t* stream, uint32_t streamLength,
                     bool* byDriver);

// Whether `reply` begins and ends with the echoes of `framing`.
bool framedBy(const uint8_t* reply, uint32_t replyLength, const Framing& framing);
// Whether it begins with them (at least HEAD_REPLY_LENGTH bytes).
bool headFramedBy(const uint8_t* reply, const Framing& framing);

}  // namespace i2c_transfer
