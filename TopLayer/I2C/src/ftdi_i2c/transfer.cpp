// I2C_Transfer: a transaction of several messages, joined by repeated starts,
// carried in as few USB round trips as its size allows, with every
// acknowledge checked (tavrel_i2c.h; the rounds in transaction_round.h).
#include <cstdint>
#include <cstring>

#include "bus_recovery.h"
#include "i2c.h"
#include "infra.h"
#include "mid.h"
#include "round_trip.h"
#include "transaction_round.h"
#include "transfer_timing.h"

using namespace i2c_transfer;

namespace {

constexpr uint32_t MAX_MESSAGE_LENGTH = 65535;
constexpr uint32_t KNOWN_FLAGS = I2C_MSG_READ | I2C_MSG_TEN;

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

// One round: its stream and its answers in one heap block for the call.
FT_STATUS runRound(FT_HANDLE handle, const I2C_Message* messages, const TransferTiming& timing,
                   const Round& round, Progress* progress) {
    auto* block =
        static_cast<uint8_t*>(Infra_Malloc(size_t{round.streamLength} + round.replyLength));
    if (block == nullptr) return FT_INSUFFICIENT_RESOURCES;
    uint8_t* reply = block + round.streamLength;
    const Framing framing = nextFraming();
    StreamWriter out(block);
    writeRound(out, messages, timing, round, framing);

    const FT_STATUS status =
        roundTrip(handle, block, round.streamLength, reply, round.replyLength, framing);
    if (status == FT_OK) takeAnswers(messages, round, reply, progress);
    Infra_Free(block);
    return status;
}

FT_STATUS transact(FT_HANDLE handle, const I2C_Message* messages, uint32_t count,
                   const TransferTiming& timing, Progress* progress) {
    Cursor at{0, 0};
    while (at.message < count) {
        const Round round = planRound(messages, count, timing, at);
        FT_STATUS status = runRound(handle, messages, timing, round, progress);
        if (status == FT_OK) status = progress->failure;
        if (status == FT_OK) {
            at = round.end;
            continue;
        }
        // A round whose answers all came back and that ended with the stop
        // left the bus free; any other failure leaves the engine or the bus
        // in a state that the recovery brings back to a known one, before
        // anything else is sent. (A heap failure before the first round has
        // sent nothing.)
        const bool exchanged = progress->failure != FT_OK && progress->failure != FT_OTHER_ERROR;
        const bool nothingSent = status == FT_INSUFFICIENT_RESOURCES && round.opens;
        if ((exchanged && round.closes) || nothingSent) {
            if (exchanged) Mid_NoteBusSettled(handle, true);
            return status;
        }
        recoverBus(handle, timing);
        return status;
    }
    Mid_NoteBusSettled(handle, true);
    return FT_OK;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_Transfer(FT_HANDLE handle, I2C_Message* messages,
                                             uint32_t count, uint32_t* completed) {
    if (completed != nullptr) *completed = 0;
    if (handle == nullptr) return I2C_NullArgument(check_site::kTransferHandle);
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

    const TransferTiming timing = transferTiming(channel);
    FT_STATUS status = prepareBus(handle, timing);
    if (status != FT_OK) return status;
    emptyReceiveQueue(handle);

    Progress progress{0, FT_OK};
    status = transact(handle, messages, count, timing, &progress);
    if (completed != nullptr) *completed = progress.completed;
    return status;
}
