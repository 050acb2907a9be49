// Device control of one open channel: thin driver wrappers, the receive-queue
// drain, the bad-command echo exchange and the host/engine synchronisation.
#include <algorithm>
#include <cstdint>

#include "command_io.h"
#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

namespace {

using mid::failed;
using mid::writeCommand;

// Mid_EmptyDeviceInputBuff and Mid_SendReceiveCmdFromMPSSE allocate this many bytes, and drain and
// awaitEcho take it as the limit of a single read, so allocation and limit must change together.
constexpr uint32_t kScratchSize = 4096;
// Counted down before the echo flag is tested: the echo has to turn up within the first 4096
// polls, and the 4097th ends in FT_OTHER_ERROR. At 1 ms of sleep a poll, a silent engine is given
// up after roughly four seconds.
constexpr uint32_t kPollBudget = 4097;
constexpr uint32_t kPurgeReceive = 1;
// A bit mask: 1 for the receive queue plus 2 for the transmit queue.
constexpr uint32_t kPurgeReceiveAndTransmit = 3;
constexpr uint8_t kModeReset = 0;
constexpr uint8_t kModeMpsse = 2;
constexpr uint8_t kResendEveryPoll = 1;
constexpr uint8_t kSendOnce = 0;

// Reads and discards what waits in the receive queue at the moment of asking.
FT_STATUS drain(FT_HANDLE handle, uint8_t* scratch) {
    // The length is asked for once, so bytes that arrive during the loop stay queued and a chip
    // that keeps sending cannot hold it here.
    uint32_t remaining = 0;
    FT_STATUS status = Mid_ReceiveQueueLength(handle, &remaining);
    if (status != FT_OK) return failed(status);
    while (remaining > 0) {
        // With 10000 bytes waiting, the reads ask for 4096, 4096 and 1808.
        const uint32_t wanted = std::min(remaining, kScratchSize);
        uint32_t delivered = 0;
        status = mid::readBytes(handle, scratch, wanted, &delivered);
        if (status != FT_OK) return failed(status);
        // A read that delivers fewer bytes than it asked for waited for its
        // timeout on an empty queue: the rest of what the queue claimed is
        // not coming, and asking again for each missing byte would not end.
        if (delivered < wanted) break;
        remaining -= delivered;
    }
    return FT_OK;
}

// Polls the receive queue for the echo MPSSE_BAD_COMMAND_ECHO, opcode.
FT_STATUS awaitEcho(FT_HANDLE handle, uint8_t resend, uint8_t opcode, uint8_t* echoSeen,
                    uint8_t* scratch) {
    *echoSeen = 0;
    // Sent once, ahead of the first poll. A resend value that is neither constant sends nothing
    // and just listens.
    if (resend == kSendOnce) {
        const FT_STATUS status = writeCommand(handle, &opcode, 1);
        if (status != FT_OK) return failed(status);
    }

    uint32_t budget = kPollBudget;
    // The marker may be the last byte of one read and the opcode the first of the next. Resetting
    // the flag on each poll would lose such an echo.
    bool markerSeen = false;  // carried from one read to the next
    for (;;) {
        if (resend == kResendEveryPoll) {
            const FT_STATUS status = writeCommand(handle, &opcode, 1);
            if (status != FT_OK) return failed(status);
        }
        uint32_t waiting = 0;
        FT_STATUS status = Mid_ReceiveQueueLength(handle, &waiting);
        if (status != FT_OK) return failed(status);
        // Paces the polling. Bytes that arrive during the sleep are not in `waiting` and are left
        // to the next poll.
        Infra_Sleep(1);

        // The read below takes everything waiting in one piece, so a longer queue would overrun
        // scratch.
        if (waiting > kScratchSize) return FT_INSUFFICIENT_RESOURCES;
        if (waiting > 0) {
            uint32_t delivered = 0;
            // Asks for no more than is already queued, so the read need not sit out the driver's
            // timeout.
            status = mid::readBytes(handle, scratch, waiting, &delivered);
            if (status != FT_OK) return failed(status);
            for (uint32_t i = 0; i < delivered; ++i) {
                // The marker is tested first, so a repeated marker keeps the flag set: marker,
                // marker, opcode still matches.
                if (scratch[i] == MPSSE_BAD_COMMAND_ECHO) {
                    markerSeen = true;
                } else if (markerSeen && scratch[i] == opcode) {
                    *echoSeen = 1;
                    // Leaves the byte scan but not the poll loop. Bytes of this read behind the
                    // echo are dropped.
                    break;
                } else {
                    // The two bytes must be adjacent. After a marker, another probe's opcode
                    // clears the flag, so its late echo is not taken for this one.
                    markerSeen = false;
                }
            }
        }

        if (--budget == 0) return FT_OTHER_ERROR;
        if (*echoSeen == 1) return FT_OK;
    }
}

}  // namespace

FT_STATUS Mid_ResetDevice(FT_HANDLE handle) {
    return mid::onChip(handle, [&] { return varFunctionPtrLst.FT_ResetDevice(handle); });
}

FT_STATUS Mid_PurgeDevice(FT_HANDLE handle) {
    return mid::onChip(
        handle, [&] { return varFunctionPtrLst.FT_Purge(handle, kPurgeReceiveAndTransmit); });
}

FT_STATUS Mid_PurgeReceive(FT_HANDLE handle) {
    return mid::onChip(handle, [&] { return varFunctionPtrLst.FT_Purge(handle, kPurgeReceive); });
}

// On a chip known to be unplugged the driver is not called and `waiting` is not written, so
// callers set it to 0 beforehand.
FT_STATUS Mid_ReceiveQueueLength(FT_HANDLE handle, uint32_t* waiting) {
    return mid::onChip(handle,
                       [&] { return varFunctionPtrLst.FT_GetQueueStatus(handle, waiting); });
}

FT_STATUS Mid_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize,
                               uint32_t outTransferSize) {
    return mid::onChip(handle, [&] {
        return varFunctionPtrLst.FT_SetUSBParameters(handle, inTransferSize, outTransferSize);
    });
}

FT_STATUS Mid_SetDeviceSpecialChar(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnable,
                                   uint8_t errorChar, uint8_t errorEnable) {
    return mid::onChip(handle, [&] {
        return varFunctionPtrLst.FT_SetChars(handle, eventChar, eventEnable, errorChar,
                                             errorEnable);
    });
}

FT_STATUS Mid_SetDeviceTimeOut(FT_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout) {
    return mid::onChip(handle, [&] {
        return varFunctionPtrLst.FT_SetTimeouts(handle, readTimeout, writeTimeout);
    });
}

FT_STATUS Mid_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) {
    return mid::onChip(handle, [&] { return varFunctionPtrLst.FT_SetLatencyTimer(handle, ms); });
}

FT_STATUS Mid_ResetMPSSE(FT_HANDLE handle) {
    return mid::onChip(handle,
                       [&] { return varFunctionPtrLst.FT_SetBitMode(handle, 0, kModeReset); });
}

// Mask 0 makes no pin an output here; Mid_SetGPIOLow sets the directions later. The initialisation
// calls Mid_ResetMPSSE first, so the engine starts from a reset mode.
FT_STATUS Mid_EnableMPSSEIn(FT_HANDLE handle) {
    return mid::onChip(handle,
                       [&] { return varFunctionPtrLst.FT_SetBitMode(handle, 0, kModeMpsse); });
}

FT_STATUS Mid_SetGPIOLow(FT_HANDLE handle, uint8_t value, uint8_t direction) {
    const uint8_t command[] = {MPSSE_SET_LOW_PINS, value, direction};
    return writeCommand(handle, command, sizeof command);
}

FT_STATUS Mid_SetDeviceLoopbackState(FT_HANDLE handle, uint8_t state) {
    const uint8_t command = state != 0 ? MPSSE_LOOPBACK_ON : MPSSE_LOOPBACK_OFF;
    return writeCommand(handle, &command, 1);
}

FT_STATUS Mid_GetFtDeviceType(FT_HANDLE handle, uint32_t* deviceType) {
    // The driver fills in these three along with the type; they are discarded.
    uint32_t id = 0;
    char serialNumber[300];
    char description[300];
    return mid::onChip(handle, [&] {
        return varFunctionPtrLst.FT_GetDeviceInfo(handle, deviceType, &id, serialNumber,
                                                  description, nullptr);
    });
}

FT_STATUS Mid_EmptyDeviceInputBuff(FT_HANDLE handle) {
    auto* scratch = static_cast<uint8_t*>(Infra_Malloc(kScratchSize));
    if (scratch == nullptr) return FT_INSUFFICIENT_RESOURCES;
    const FT_STATUS status = drain(handle, scratch);
    Infra_Free(scratch);
    return status;
}

FT_STATUS Mid_SendReceiveCmdFromMPSSE(FT_HANDLE handle, uint8_t resend, uint8_t opcode,
                                      uint8_t* echoSeen) {
    auto* scratch = static_cast<uint8_t*>(Infra_Malloc(kScratchSize));
    if (scratch == nullptr) return FT_INSUFFICIENT_RESOURCES;
    // awaitEcho returns FT_OK only once it has seen the echo, so callers can go by the status
    // alone.
    const FT_STATUS status = awaitEcho(handle, resend, opcode, echoSeen, scratch);
    Infra_Free(scratch);
    return status;
}

FT_STATUS Mid_SyncMPSSE(FT_HANDLE handle) {
    // Stale bytes go first, so that the scan starts on an empty queue.
    FT_STATUS status = Mid_EmptyDeviceInputBuff(handle);
    if (status != FT_OK) return failed(status);

    // The first probe is resent every poll, so several of its echoes may still
    // be on their way; the second probe's echo is unique and ends the scan.
    uint8_t echoSeen = 0;
    status = Mid_SendReceiveCmdFromMPSSE(handle, kResendEveryPoll, MPSSE_BAD_COMMAND_1, &echoSeen);
    if (status != FT_OK) return failed(status);
    status = Mid_SendReceiveCmdFromMPSSE(handle, kSendOnce, MPSSE_BAD_COMMAND_2, &echoSeen);
    if (status != FT_OK) return failed(status);
    return FT_OK;
}
