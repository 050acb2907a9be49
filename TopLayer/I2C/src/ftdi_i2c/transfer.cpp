// I2C_Transfer: a transaction of several messages, joined by repeated starts,
// carried in as few USB round trips as its size allows, with every
// acknowledge checked (tavrel_i2c.h; the streams in transfer_stream.h).
#include <cstdint>
#include <cstring>

#include "handle_lock.h"
#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "transfer_stream.h"

using namespace i2c_transfer;

namespace {

constexpr uint32_t MAX_DEVICE_ADDRESS = 127;
constexpr uint32_t MAX_MESSAGE_LENGTH = 65535;
constexpr uint32_t KNOWN_FLAGS = I2C_MSG_READ | I2C_MSG_TEN;

// Bits of the pin levels that an idle bus has high: SCL and SDA (as the data
// input reads it).
constexpr uint8_t IDLE_LINES = PIN_SCL | PIN_SDA_IN;

FT_STATUS checkMessage(const I2C_Message& message) {
    if ((message.flags & ~KNOWN_FLAGS) != 0) return FT_INVALID_PARAMETER;
    if ((message.flags & I2C_MSG_TEN) != 0) return FT_NOT_SUPPORTED;
    if (message.address > MAX_DEVICE_ADDRESS) return FT_INVALID_PARAMETER;
    if (message.length > MAX_MESSAGE_LENGTH) return FT_INVALID_PARAMETER;
    const bool isRead = (message.flags & I2C_MSG_READ) != 0;
    if (isRead && message.length == 0) return FT_INVALID_PARAMETER;
    if (message.data == nullptr && message.length != 0) {
        return I2C_NullArgument(check_site::kTransferMessageData);
    }
    return FT_OK;
}

// How far the transaction got: messages carried out with every acknowledge
// right, and the first failure on the bus.
struct Progress {
    uint32_t completed;
    FT_STATUS failure;
};

FT_STATUS driverFailure(FT_STATUS status) {
    Infra_DbgPrintStatus(status);
    return status;
}

// One USB write of the round's stream, one USB read of its answers. Anything
// short, or answers that do not begin and end with the two echoes, is an
// I/O error.
FT_STATUS exchange(FT_HANDLE handle, const uint8_t* stream, uint32_t streamLength, uint8_t* reply,
                   uint32_t replyLength) {
    uint32_t moved = 0;
    FT_STATUS status = FT_Channel_Write(PROTOCOL_I2C, handle, streamLength, stream, &moved);
    if (status != FT_OK) return driverFailure(status);
    if (moved != streamLength) return FT_IO_ERROR;

    moved = 0;
    status = FT_Channel_Read(PROTOCOL_I2C, handle, replyLength, reply, &moved);
    if (status != FT_OK) return driverFailure(status);
    if (moved != replyLength) return FT_IO_ERROR;

    const uint8_t* tail = reply + replyLength - ECHO_LENGTH;
    const bool aligned = reply[0] == MPSSE_BAD_COMMAND_ECHO && reply[1] == HEAD_OPCODE &&
                         tail[0] == MPSSE_BAD_COMMAND_ECHO && tail[1] == TAIL_OPCODE;
    return aligned ? FT_OK : FT_IO_ERROR;
}

// Goes through a round's answers in the order of its items: acknowledges are
// checked, bytes read are stored, and the first failure ends the walk (what
// the bus did after it is not looked at).
void takeAnswers(const I2C_Message* messages, const Round& round, const uint8_t* reply,
                 Progress* progress) {
    const uint8_t* answer = reply + ECHO_LENGTH;
    if (round.opens) {
        const uint8_t levels = *answer++;
        if ((levels & IDLE_LINES) != IDLE_LINES) {
            progress->failure = FT_OTHER_ERROR;
            return;
        }
    }
    for (Cursor at = round.begin; at.message != round.end.message || at.item != round.end.item;
         at = nextItem(messages, at)) {
        const I2C_Message& message = messages[at.message];
        const uint8_t value = *answer++;
        if (at.item == 0) {
            if ((value & NOT_ACKNOWLEDGED) != 0) {
                progress->failure = FT_DEVICE_NOT_FOUND;
                return;
            }
        } else if ((message.flags & I2C_MSG_READ) != 0) {
            message.data[at.item - 1] = value;
        } else if ((value & NOT_ACKNOWLEDGED) != 0) {
            progress->failure = FT_FAILED_TO_WRITE_DEVICE;
            return;
        }
        if (at.item == message.length) progress->completed = at.message + 1;
    }
}

// One round: its stream and its answers in one heap block for the call.
FT_STATUS runRound(FT_HANDLE handle, const I2C_Message* messages, uint32_t count,
                   const TransferTiming& timing, const Round& round, Progress* progress) {
    auto* block =
        static_cast<uint8_t*>(Infra_Malloc(size_t{round.streamLength} + round.replyLength));
    if (block == nullptr) return FT_INSUFFICIENT_RESOURCES;
    uint8_t* reply = block + round.streamLength;
    buildRound(block, messages, count, timing, round);

    const FT_STATUS status = exchange(handle, block, round.streamLength, reply, round.replyLength);
    if (status == FT_OK) takeAnswers(messages, round, reply, progress);
    Infra_Free(block);
    return status;
}

// Frees the bus when a failure ends the transaction before its last round.
// Its buffers are the call's own, so that it works when the heap has none.
FT_STATUS sendStop(FT_HANDLE handle, const TransferTiming& timing) {
    uint8_t stream[MAX_STOP_LENGTH];
    uint8_t reply[STOP_REPLY_LENGTH];
    return exchange(handle, stream, buildStop(stream, timing), reply, STOP_REPLY_LENGTH);
}

FT_STATUS transact(FT_HANDLE handle, const I2C_Message* messages, uint32_t count,
                   const TransferTiming& timing, Progress* progress) {
    Cursor at{0, 0};
    while (at.message < count) {
        const Round round = planRound(messages, count, timing, at);
        FT_STATUS status = runRound(handle, messages, count, timing, round, progress);
        // The stop that the round would have ended with, when a failure ends
        // the transaction before it: the bus is left free. (After a failure
        // of the driver the chip's state is not known and nothing follows.)
        const bool heapFailed = status == FT_INSUFFICIENT_RESOURCES;
        if (status == FT_OK) status = progress->failure;
        if (status == FT_OK) {
            at = round.end;
            continue;
        }
        if ((heapFailed && !round.opens) || (progress->failure != FT_OK && !round.closes)) {
            const FT_STATUS stopped = sendStop(handle, timing);
            if (stopped != FT_OK) return stopped;
        }
        return status;
    }
    return FT_OK;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_Transfer(FT_HANDLE handle, I2C_Message* messages,
                                             uint32_t count, uint32_t* completed) {
    if (completed != nullptr) *completed = 0;
    if (handle == nullptr) return I2C_NullArgument(check_site::kTransferHandle);
    const mid::HandleLock lock(handle);
    Mid_HandleRecord channel{};
    if (!Mid_LookUpHandle(handle, &channel) || !channel.initialised || channel.clockRate == 0) {
        return FT_INVALID_PARAMETER;
    }
    if (messages == nullptr) return I2C_NullArgument(check_site::kTransferMessages);
    if (count == 0) return FT_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count; ++i) {
        const FT_STATUS status = checkMessage(messages[i]);
        if (status != FT_OK) return status;
    }

    Progress progress{0, FT_OK};
    const FT_STATUS status = transact(handle, messages, count, transferTiming(channel), &progress);
    // Whatever went wrong, nothing of this transaction stays in the queues
    // to be taken for the answers of the next.
    if (status != FT_OK) Mid_PurgeDevice(handle);
    if (completed != nullptr) *completed = progress.completed;
    return status;
}
