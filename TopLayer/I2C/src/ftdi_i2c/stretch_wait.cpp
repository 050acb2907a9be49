// Round trips on a stretching channel; see stretch_wait.h.
#include "stretch_wait.h"

#include <cstdint>

#include "mid.h"
#include "mpsse_commands.h"

namespace i2c_transfer {

namespace {

constexpr uint64_t US_PER_MS = 1000;
constexpr uint64_t PS_PER_US = 1000000;
// The limit is measured in slices of a tenth of it, whole milliseconds (the
// driver's read timeout), at least one.
constexpr uint64_t SLICES_PER_LIMIT = 10;
// Answers pause without any stretch for the chip's latency timer, the USB
// transfers either way, and the bus time of one byte and its acknowledge
// (ten bits allowed).
constexpr uint64_t USB_ALLOWANCE_US = 2000;
constexpr uint64_t BITS_PER_ANSWER_ALLOWED = 10;
// After a stretch timeout the host waits this many limits more for the
// device to let SCL go.
constexpr uint64_t RELEASE_WAIT_LIMITS = 2;

uint32_t sliceMs(const TransferTiming& timing) {
    const uint64_t perSlice = SLICES_PER_LIMIT * US_PER_MS;
    const uint64_t ms = (timing.stretchLimitUs + perSlice - 1) / perSlice;
    return ms == 0 ? 1 : static_cast<uint32_t>(ms);
}

uint64_t sliceUs(const TransferTiming& timing) {
    return sliceMs(timing) * US_PER_MS;
}

FT_STATUS setReadTimeout(FT_HANDLE handle, uint32_t ms) {
    const FT_STATUS status = Mid_SetDeviceTimeOut(handle, ms, MID_WRITE_TIMEOUT_MS);
    return status == FT_OK ? FT_OK : driverFailure(status);
}

// Reads `length` answers into `buffer`, one slice at a time. The engine
// counts as paused by a device once no answer has come for the limit and
// the pause that answers take anyway.
FT_STATUS receiveAnswers(FT_HANDLE handle, const TransferTiming& timing, uint8_t* buffer,
                         uint32_t length, bool* byDriver) {
    const uint64_t allowed = timing.stretchLimitUs + uint64_t{timing.latencyMs} * US_PER_MS +
                             USB_ALLOWANCE_US +
                             BITS_PER_ANSWER_ALLOWED * timing.bitPicoseconds / PS_PER_US;
    uint64_t idle = 0;
    uint32_t got = 0;
    while (got < length) {
        uint32_t moved = 0;
        const FT_STATUS status =
            FT_Channel_Read(PROTOCOL_I2C, handle, length - got, buffer + got, &moved);
        if (status != FT_OK) {
            *byDriver = true;
            return driverFailure(status);
        }
        got += moved;
        if (moved != 0) {
            idle = 0;
            continue;
        }
        idle += sliceUs(timing);
        if (idle > allowed) return I2C_STATUS_STRETCH_TIMEOUT;
    }
    return FT_OK;
}

// The low pins' levels, read in a round trip of their own.
FT_STATUS readPins(FT_HANDLE handle, uint8_t* levels, bool* byDriver) {
    const Framing framing = nextFraming();
    uint8_t stream[8];
    StreamWriter out(stream);
    writeHead(out, framing);
    out.byte(MPSSE_READ_LOW_PINS);
    out.answer();
    writeTail(out, framing);
    uint8_t reply[FRAME_REPLY_LENGTH + 1];
    const FT_STATUS status =
        roundTrip(handle, stream, out.length(), reply, sizeof reply, framing, byDriver);
    if (status == FT_OK) *levels = reply[HEAD_REPLY_LENGTH];
    return status;
}

// One slice passes on the driver: a read of an answer that nothing sends.
FT_STATUS pause(FT_HANDLE handle, bool* byDriver) {
    uint8_t scratch = 0;
    uint32_t moved = 0;
    const FT_STATUS status = FT_Channel_Read(PROTOCOL_I2C, handle, 1, &scratch, &moved);
    if (status == FT_OK) return FT_OK;
    *byDriver = true;
    return driverFailure(status);
}

// Reads the pins until pin 7 reads high (SCL let go), for up to `limitUs`.
FT_STATUS waitForClock(FT_HANDLE handle, const TransferTiming& timing, uint64_t limitUs,
                       bool* byDriver) {
    for (uint64_t waited = 0;; waited += sliceUs(timing)) {
        uint8_t levels = 0;
        FT_STATUS status = readPins(handle, &levels, byDriver);
        if (status != FT_OK) return status;
        if ((levels & PIN_CLOCK_RETURN) != 0) return FT_OK;
        if (waited >= limitUs) return I2C_STATUS_STRETCH_TIMEOUT;
        status = pause(handle, byDriver);
        if (status != FT_OK) return status;
    }
}

// After a stretch timeout: an engine paused inside a shift waits for good
// until a purge and adaptive clocking off set it going again; then the
// engine is restarted as the channel was set up (adaptive clocking on again,
// the lines released), and the host waits for the device to let SCL go. What
// the wait finds is left to the recovery that follows.
void restartAfterStretch(FT_HANDLE handle, const TransferTiming& timing) {
    if (Mid_PurgeDevice(handle) != FT_OK) return;
    const uint8_t off = MPSSE_ADAPTIVE_OFF;
    uint32_t moved = 0;
    if (FT_Channel_Write(PROTOCOL_I2C, handle, 1, &off, &moved) != FT_OK || moved != 1) return;
    if (Mid_RestartEngine(handle) != FT_OK) return;
    bool byDriver = false;
    waitForClock(handle, timing, RELEASE_WAIT_LIMITS * timing.stretchLimitUs, &byDriver);
}

// The parts of the stream between its wait points, in turn.
FT_STATUS runParts(FT_HANDLE handle, const TransferTiming& timing, const uint8_t* stream,
                   uint32_t streamLength, uint8_t* reply, uint32_t replyLength,
                   const Framing& framing, const WaitPoint* waits, uint32_t waitCount,
                   bool* byDriver) {
    uint32_t from = 0;
    uint32_t replyFrom = 0;
    for (uint32_t part = 0; part <= waitCount; ++part) {
        const bool last = part == waitCount;
        const uint32_t end = last ? streamLength : waits[part].streamEnd;
        const uint32_t replyEnd = last ? replyLength : waits[part].replyEnd;
        FT_STATUS status = sendStream(handle, stream + from, end - from, byDriver);
        if (status != FT_OK) return status;
        status = receiveAnswers(handle, timing, reply + replyFrom, replyEnd - replyFrom, byDriver);
        if (status != FT_OK) return status;
        if (part == 0 && !headFramedBy(reply, framing)) return FT_IO_ERROR;
        if (!last && (reply[replyEnd - 1] & PIN_CLOCK_RETURN) == 0) {
            status = waitForClock(handle, timing, timing.stretchLimitUs, byDriver);
            if (status != FT_OK) return status;
        }
        from = end;
        replyFrom = replyEnd;
    }
    return framedBy(reply, replyLength, framing) ? FT_OK : FT_IO_ERROR;
}

}  // namespace

FT_STATUS stretchRoundTrip(FT_HANDLE handle, const TransferTiming& timing, const uint8_t* stream,
                           uint32_t streamLength, uint8_t* reply, uint32_t replyLength,
                           const Framing& framing, const WaitPoint* waits, uint32_t waitCount,
                           bool* byDriver) {
    *byDriver = true;
    FT_STATUS status = setReadTimeout(handle, sliceMs(timing));
    if (status != FT_OK) return status;
    *byDriver = false;
    status = runParts(handle, timing, stream, streamLength, reply, replyLength, framing, waits,
                      waitCount, byDriver);
    if (status == I2C_STATUS_STRETCH_TIMEOUT) restartAfterStretch(handle, timing);
    const FT_STATUS restored = setReadTimeout(handle, MID_READ_TIMEOUT_MS);
    if (status == FT_OK && restored != FT_OK) {
        *byDriver = true;
        return restored;
    }
    return status;
}

}  // namespace i2c_transfer
