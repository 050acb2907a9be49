// The checks and recovery of the bus; see bus_recovery.h.
#include "bus_recovery.h"

#include <algorithm>
#include <cstdint>

#include "mid.h"
#include "mpsse_commands.h"
#include "round_trip.h"
#include "stream_writer.h"
#include "transaction_round.h"

namespace i2c_transfer {

namespace {

constexpr uint32_t MAX_RECOVERY_ROUNDS = 10;

// Room for the stream of a check or a recovery round: the framing, the
// channel's clock, four holds of standard mode at the fastest master clock
// (95 pin states each at most), and the pin read.
constexpr uint32_t MAX_STREAM = 5 + 4 + 4 * 96 * 3 + 1;
constexpr uint32_t REPLY_LENGTH = FRAME_REPLY_LENGTH + 1;

// One round trip of `build`'s stream, which ends with a read of the lines;
// `levels` receives them (0 when they did not arrive).
template <typename Build>
FT_STATUS readLinesAfter(FT_HANDLE handle, Build build, uint8_t* levels, bool* byDriver) {
    const Framing framing = nextFraming();
    auto write = [&](StreamWriter& out) {
        writeHead(out, framing);
        build(out);
        out.byte(MPSSE_READ_LOW_PINS);
        writeTail(out, framing);
    };
    uint8_t stream[MAX_STREAM];
    if (measure(write) > MAX_STREAM) return FT_OTHER_ERROR;  // no channel's holds come near it
    StreamWriter out(stream);
    write(out);

    uint8_t reply[REPLY_LENGTH];
    const FT_STATUS status =
        roundTrip(handle, stream, out.length(), reply, REPLY_LENGTH, framing, byDriver);
    // Levels that did not arrive count as a held bus.
    *levels = status == FT_OK ? reply[HEAD_REPLY_LENGTH] : 0;
    return status;
}

bool channelRecord(FT_HANDLE handle, Mid_HandleRecord* channel) {
    return Mid_LookUpHandle(handle, channel);
}

bool linesFree(const TransferTiming& timing, uint8_t levels) {
    return (levels & idleLines(timing)) == idleLines(timing);
}

}  // namespace

FT_STATUS recoverBus(FT_HANDLE handle, const TransferTiming& timing, FT_STATUS* held) {
    const ConditionHolds& holds = timing.holds;
    Mid_NoteRecovery(handle);
    uint8_t levels = 0;
    for (uint32_t round = 0; round < MAX_RECOVERY_ROUNDS; ++round) {
        Mid_HandleRecord channel{};
        if (channelRecord(handle, &channel) && channel.engineUnsure) {
            const FT_STATUS status = Mid_RestartEngine(handle);
            if (status != FT_OK) return status;
        }
        // What the failed round trip (or this one's last) left in the queue
        // is never taken for these answers; the framing guards against what
        // arrives later.
        const FT_STATUS purged = Mid_PurgeReceive(handle);
        if (purged != FT_OK) return driverFailure(purged);

        bool byDriver = false;
        const FT_STATUS status = readLinesAfter(
            handle,
            [&](StreamWriter& out) {
                // The channel's own clock, should a cut round have left the
                // transactions' in place.
                writeClockRestore(out, timing);
                // SDA released while SCL is low, before SCL rises: a device
                // reading bits takes a 1, a device sending them lets SDA
                // follow its own bit.
                out.pinState(PINS_SCL_LOW_SDA_INPUT, holds.sclLow);
                out.pinState(PINS_RELEASED, std::max(holds.startSetup, holds.busFree));
                out.pinState(PINS_SCL_HIGH_SDA_LOW, std::max(holds.startHold, holds.stopSetup));
                out.pinState(PINS_RELEASED, holds.busFree);
            },
            &levels, &byDriver);
        if (status == FT_OK && linesFree(timing, levels)) {
            Mid_NoteBusSettled(handle, true);
            return FT_OK;
        }
        // A driver that fails a call ends the recovery; answers that came
        // short or out of frame (late answers of the failed round trip among
        // them) are tried again.
        if (byDriver) return status;
    }
    if (held != nullptr) {
        const uint8_t scl = timing.stretching ? PIN_CLOCK_RETURN : PIN_SCL;
        *held = (levels & scl) == 0 ? I2C_STATUS_SCL_STUCK : I2C_STATUS_SDA_STUCK;
    }
    return FT_OTHER_ERROR;
}

FT_STATUS prepareBus(FT_HANDLE handle, const TransferTiming& timing, FT_STATUS* held) {
    Mid_HandleRecord channel{};
    if (!channelRecord(handle, &channel)) return FT_INVALID_PARAMETER;
    if (channel.busSettled && !channel.engineUnsure) return FT_OK;

    if (!channel.engineUnsure) {
        FT_STATUS status = emptyReceiveQueue(handle);
        if (status != FT_OK) return status;
        uint8_t levels = 0;
        bool byDriver = false;
        status = readLinesAfter(
            handle, [&](StreamWriter& out) { out.pinState(PINS_RELEASED, timing.holds.busFree); },
            &levels, &byDriver);
        if (status == FT_OK && linesFree(timing, levels)) return FT_OK;
        // A driver that failed the check fails the transaction: nothing of it
        // goes out, and the bus is left in a known state for the next.
        if (byDriver) {
            recoverBus(handle, timing);
            return status;
        }
    }
    return recoverBus(handle, timing, held);
}

}  // namespace i2c_transfer
