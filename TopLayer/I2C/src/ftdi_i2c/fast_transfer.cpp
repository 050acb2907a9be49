// Fast transfers: a whole I2C transaction (start, address, data, stop) in one
// MPSSE command stream and one USB write; the engine's answers to the bit
// reads are collected afterwards. Acknowledges are never examined here, but
// every count is: a stream the driver took only in part, or answers that came
// short, give FT_IO_ERROR, since the transaction did not happen as sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "i2c.h"
#include "i2c_streams.h"
#include "infra.h"
#include "mid.h"

using namespace i2c_stream;

namespace {

// Block lengths of the data chunks.
constexpr uint32_t WRITE_CHUNK_WITH_ACK = BITS_OUT_LENGTH + ACK_IN_LENGTH;  // 11
constexpr uint32_t WRITE_CHUNK_PLAIN = BITS_OUT_LENGTH;                     // 6
constexpr uint32_t READ_CHUNK_WITH_ACK = BITS_IN_LENGTH + ACK_OUT_LENGTH;   // 11
constexpr uint32_t READ_CHUNK_PLAIN = BITS_IN_LENGTH;                       // 5

// The shape of one fast transfer, worked out from `length` and the options.
struct FastPlan {
    uint32_t bitCount;      // B: bits to move
    uint32_t chunkCount;    // K: chunks of at most 8 bits
    uint32_t streamLength;  // bytes of the command stream
};

bool hasOption(uint32_t options, uint32_t bit) {
    return (options & bit) != 0;
}

// Works out B, K and the stream length in 64-bit arithmetic. A transfer whose
// bit count or stream length does not fit 32 bits cannot be described to the
// channel layer (its sizes are 32-bit) and is refused.
bool planFastTransfer(uint32_t length, uint32_t options, bool isRead, FastPlan* plan) {
    constexpr uint64_t LIMIT = std::numeric_limits<uint32_t>::max();

    const uint64_t bits =
        hasOption(options, XFER_FAST_BITS) ? length : uint64_t{length} * BITS_PER_BYTE;
    if (bits > LIMIT) return false;
    const uint64_t chunks = (bits + BITS_PER_BYTE - 1) / BITS_PER_BYTE;

    const bool withAck = hasOption(options, XFER_FAST_BYTES);
    const uint32_t chunkLength = isRead ? (withAck ? READ_CHUNK_WITH_ACK : READ_CHUNK_PLAIN)
                                        : (withAck ? WRITE_CHUNK_WITH_ACK : WRITE_CHUNK_PLAIN);
    uint64_t streamLength = chunks * chunkLength;
    if (hasOption(options, XFER_START_BIT)) streamLength += CONDITION_LENGTH;
    if (!hasOption(options, XFER_NO_ADDRESS)) streamLength += ADDRESS_BLOCK_LENGTH;
    if (hasOption(options, XFER_STOP_BIT)) streamLength += CONDITION_LENGTH;
    if (streamLength > LIMIT) return false;

    plan->bitCount = static_cast<uint32_t>(bits);
    plan->chunkCount = static_cast<uint32_t>(chunks);
    plan->streamLength = static_cast<uint32_t>(streamLength);
    return true;
}

// Bits in chunk `k`: 8, except perhaps in the last chunk.
uint8_t chunkBits(const FastPlan& plan, uint32_t k) {
    const uint32_t remaining = plan.bitCount - k * BITS_PER_BYTE;
    return static_cast<uint8_t>(std::min<uint32_t>(BITS_PER_BYTE, remaining));
}

// Start block and address block, as the options ask.
uint8_t* appendOpening(uint8_t* out, uint32_t options, uint32_t address, bool isRead) {
    if (hasOption(options, XFER_START_BIT)) out = appendStart(out);
    if (!hasOption(options, XFER_NO_ADDRESS)) {
        out = appendBitsOut(out, BITS_PER_BYTE, addressByte(address, isRead));
        out = appendAckIn(out);
    }
    return out;
}

uint8_t* appendClosing(uint8_t* out, uint32_t options) {
    if (hasOption(options, XFER_STOP_BIT)) out = appendStop(out);
    return out;
}

// Write chunks: the most significant bits of each data byte, each followed by
// the device's acknowledge bit when XFER_FAST_BYTES is set.
void buildWriteStream(uint8_t* out, const FastPlan& plan, uint32_t options, uint32_t address,
                      const uint8_t* data) {
    const bool withAck = hasOption(options, XFER_FAST_BYTES);
    out = appendOpening(out, options, address, false);
    for (uint32_t k = 0; k < plan.chunkCount; ++k) {
        out = appendBitsOut(out, chunkBits(plan, k), data[k]);
        if (withAck) out = appendAckIn(out);
    }
    appendClosing(out, options);
}

// Read chunks, each answered by the master when XFER_FAST_BYTES is set: every
// chunk acknowledged but the last, which is refused, so that the device stops
// sending and lets go of SDA for the stop condition or a repeated start.
void buildReadStream(uint8_t* out, const FastPlan& plan, uint32_t options, uint32_t address,
                     uint8_t ackOpcode) {
    const bool withAck = hasOption(options, XFER_FAST_BYTES);
    out = appendOpening(out, options, address, true);
    for (uint32_t k = 0; k < plan.chunkCount; ++k) {
        out = appendBitsIn(out, chunkBits(plan, k));
        const bool last = k + 1 == plan.chunkCount;
        if (withAck) out = appendAckOut(out, ackOpcode, last ? MASTER_NACK : MASTER_ACK);
    }
    appendClosing(out, options);
}

// Reads `size` bytes of the engine's answers; a failure passes through the
// hook. Fewer bytes than asked is a failure too (FT_IO_ERROR): a missing
// answer means the engine did not carry out the stream as sent.
FT_STATUS readReplies(FT_HANDLE handle, uint32_t size, uint8_t* into, uint32_t* delivered) {
    FT_STATUS status = FT_Channel_Read(PROTOCOL_I2C, handle, size, into, delivered);
    if (status == FT_OK && *delivered < size) status = FT_IO_ERROR;
    if (status != FT_OK) Infra_DbgPrintStatus(status);
    return status;
}

// The answer to the address block's acknowledge read, which is not examined.
FT_STATUS readAddressAck(FT_HANDLE handle, uint32_t options) {
    if (hasOption(options, XFER_NO_ADDRESS)) return FT_OK;
    uint8_t ack = 0;
    uint32_t delivered = 0;
    return readReplies(handle, 1, &ack, &delivered);
}

// The K data acknowledges of a fast-bytes write, handed on raw when the caller
// gave a buffer. Without a scratch buffer they are left in the receive queue.
FT_STATUS readDataAcks(FT_HANDLE handle, uint32_t chunkCount, uint8_t* ackBuffer) {
    if (chunkCount == 0) return FT_OK;
    auto* scratch = static_cast<uint8_t*>(Infra_Malloc(chunkCount));
    if (scratch == nullptr) return FT_OK;

    uint32_t delivered = 0;
    const FT_STATUS status = readReplies(handle, chunkCount, scratch, &delivered);
    // What was delivered is handed on, also when it came short.
    if ((status == FT_OK || status == FT_IO_ERROR) && ackBuffer != nullptr) {
        std::memcpy(ackBuffer, scratch, std::min(delivered, chunkCount));
    }
    Infra_Free(scratch);
    return status;
}

// The command buffer. An empty stream (no blocks at all) still gets one byte,
// so that the result does not depend on what the heap makes of a zero size.
uint8_t* allocateStream(const FastPlan& plan) {
    return static_cast<uint8_t*>(Infra_Malloc(std::max<size_t>(plan.streamLength, 1)));
}

// Writes the whole stream in one channel write. A write that the driver took
// only in part (its timeout passed) leaves the engine waiting for the rest of
// a command and the bus without its stop: FT_IO_ERROR, and no answers are
// read, since the engine gives none for what it never got.
FT_STATUS sendStream(FT_HANDLE handle, const uint8_t* stream, uint32_t length) {
    uint32_t written = 0;
    FT_STATUS status = FT_Channel_Write(PROTOCOL_I2C, handle, length, stream, &written);
    if (status == FT_OK && written < length) status = FT_IO_ERROR;
    if (status != FT_OK) Infra_DbgPrintStatus(status);
    return status;
}

}  // namespace

FT_STATUS I2C_FastWrite(FT_HANDLE handle, uint32_t address, uint32_t length, const uint8_t* data,
                        uint8_t* ackBuffer, uint32_t* transferred, uint32_t transferOptions) {
    FastPlan plan{};
    if (!planFastTransfer(length, transferOptions, false, &plan)) return FT_INVALID_PARAMETER;

    auto* stream = allocateStream(plan);
    if (stream == nullptr) return FT_INSUFFICIENT_RESOURCES;
    buildWriteStream(stream, plan, transferOptions, address, data);

    FT_STATUS status = sendStream(handle, stream, plan.streamLength);
    *transferred = length;
    if (status == FT_OK) status = readAddressAck(handle, transferOptions);
    if (status == FT_OK && hasOption(transferOptions, XFER_FAST_BYTES)) {
        status = readDataAcks(handle, plan.chunkCount, ackBuffer);
    }

    Infra_Free(stream);
    return status;
}

FT_STATUS I2C_FastRead(FT_HANDLE handle, uint32_t address, uint32_t length, uint8_t* data,
                       uint8_t* /*ackBuffer*/, uint32_t* transferred, uint32_t transferOptions) {
    FastPlan plan{};
    if (!planFastTransfer(length, transferOptions, true, &plan)) return FT_INVALID_PARAMETER;

    auto* stream = allocateStream(plan);
    if (stream == nullptr) return FT_INSUFFICIENT_RESOURCES;
    buildReadStream(stream, plan, transferOptions, address,
                    ackOutOpcode(I2C_ThreePhaseInEffect(handle)));
    *transferred = plan.bitCount;

    FT_STATUS status = sendStream(handle, stream, plan.streamLength);
    if (status == FT_OK) status = readAddressAck(handle, transferOptions);
    if (status == FT_OK && plan.chunkCount != 0) {
        uint32_t delivered = 0;
        status = readReplies(handle, plan.chunkCount, data, &delivered);
    }

    Infra_Free(stream);
    return status;
}
