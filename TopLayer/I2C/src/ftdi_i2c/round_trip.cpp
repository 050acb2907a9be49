// The round trips of checked transactions and recoveries; see round_trip.h.
#include "round_trip.h"

#include <atomic>
#include <cstdint>

#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace i2c_transfer {

namespace {

std::atomic<uint32_t> framings{0};

uint8_t badOpcode(uint32_t bit) {
    return bit != 0 ? MPSSE_BAD_COMMAND_2 : MPSSE_BAD_COMMAND_1;
}

// Parameter bytes after each opcode that these streams, the channel's
// set-up and its clock commands use.
uint32_t parameterCount(uint8_t opcode) {
    switch (opcode) {
        case MPSSE_SET_LOW_PINS:
        case MPSSE_SET_HIGH_PINS:
        case MPSSE_BITS_OUT_POS:
        case MPSSE_BITS_OUT_NEG:
        case MPSSE_SET_DIVISOR:
        case MPSSE_DRIVE_ZERO_ONLY:
            return 2;
        case MPSSE_BITS_IN_POS:
        case MPSSE_BITS_IN_NEG:
            return 1;
        default:
            return 0;
    }
}

// Where the command ends that the first `taken` bytes of `stream` stop in
// (`taken` itself when they end between two commands).
uint32_t commandEnd(const uint8_t* stream, uint32_t taken) {
    uint32_t at = 0;
    while (at < taken)
        at += 1 + parameterCount(stream[at]);
    return at;
}

// After a write cut short: the rest of the command the engine waits inside,
// so that it does not take the next stream's bytes as its parameters. Those
// bytes are the transaction's own, meant for that place; nothing beyond the
// command is sent. When the driver does not take them either, the channel's
// record keeps the engine unsure, and a recovery restarts it.
// A failing status of the driver comes back.
FT_STATUS completeCommand(FT_HANDLE handle, const uint8_t* stream, uint32_t taken) {
    const uint32_t end = commandEnd(stream, taken);
    while (taken < end) {
        uint32_t moved = 0;
        const FT_STATUS status =
            FT_Channel_Write(PROTOCOL_I2C, handle, end - taken, stream + taken, &moved);
        if (status != FT_OK) return status;
        if (moved == 0) return FT_OK;
        taken += moved;
    }
    Mid_NoteEngineKnown(handle);
    return FT_OK;
}

bool echoes(const uint8_t* reply, const uint8_t* opcodes) {
    return reply[0] == MPSSE_BAD_COMMAND_ECHO && reply[1] == opcodes[0] &&
           reply[2] == MPSSE_BAD_COMMAND_ECHO && reply[3] == opcodes[1];
}

}  // namespace

// A failing status of the driver, through the debug hook. The statuses that
// the checked transactions give for what happened on the bus (an address or
// a byte not acknowledged, a bus not idle) would be taken for that when the
// driver gives them: they come back as FT_IO_ERROR.
FT_STATUS driverFailure(FT_STATUS status) {
    Infra_DbgPrintStatus(status);
    const bool meansTheBus = status == FT_DEVICE_NOT_FOUND || status == FT_FAILED_TO_WRITE_DEVICE ||
                             status == FT_OTHER_ERROR;
    return meansTheBus ? FT_IO_ERROR : status;
}

Framing nextFraming() {
    const uint32_t n = framings.fetch_add(1, std::memory_order_relaxed);
    return {{badOpcode(n & 1), badOpcode(n & 2)}, {badOpcode(n & 4), badOpcode(n & 8)}};
}

void writeHead(StreamWriter& out, const Framing& framing) {
    out.byte(framing.head[0]);
    out.byte(framing.head[1]);
    out.answer(HEAD_REPLY_LENGTH);
}

void writeTail(StreamWriter& out, const Framing& framing) {
    out.byte(framing.tail[0]);
    out.byte(framing.tail[1]);
    out.byte(MPSSE_SEND_IMMEDIATE);
    out.answer(HEAD_REPLY_LENGTH);
}

FT_STATUS emptyReceiveQueue(FT_HANDLE handle) {
    uint32_t waiting = 0;
    FT_STATUS status = Mid_ReceiveQueueLength(handle, &waiting);
    if (status == FT_OK && waiting != 0) status = Mid_PurgeReceive(handle);
    return status == FT_OK ? FT_OK : driverFailure(status);
}

FT_STATUS sendStream(FT_HANDLE handle, const uint8_t* stream, uint32_t streamLength,
                     bool* byDriver) {
    *byDriver = true;
    uint32_t moved = 0;
    FT_STATUS status = FT_Channel_Write(PROTOCOL_I2C, handle, streamLength, stream, &moved);
    if (status != FT_OK) return driverFailure(status);
    *byDriver = false;
    if (moved != streamLength) {
        status = completeCommand(handle, stream, moved);
        if (status == FT_OK) return FT_IO_ERROR;
        *byDriver = true;
        return driverFailure(status);
    }
    return FT_OK;
}

bool headFramedBy(const uint8_t* reply, const Framing& framing) {
    return echoes(reply, framing.head);
}

bool framedBy(const uint8_t* reply, uint32_t replyLength, const Framing& framing) {
    return echoes(reply, framing.head) &&
           echoes(reply + replyLength - HEAD_REPLY_LENGTH, framing.tail);
}

FT_STATUS roundTrip(FT_HANDLE handle, const uint8_t* stream, uint32_t streamLength, uint8_t* reply,
                    uint32_t replyLength, const Framing& framing, bool* byDriver) {
    bool driver = false;
    if (byDriver == nullptr) byDriver = &driver;
    FT_STATUS status = sendStream(handle, stream, streamLength, byDriver);
    if (status != FT_OK) return status;

    uint32_t moved = 0;
    status = FT_Channel_Read(PROTOCOL_I2C, handle, replyLength, reply, &moved);
    if (status != FT_OK) {
        *byDriver = true;
        return driverFailure(status);
    }
    if (moved != replyLength) return FT_IO_ERROR;
    return framedBy(reply, replyLength, framing) ? FT_OK : FT_IO_ERROR;
}

}  // namespace i2c_transfer
