// SMBus transactions (I2C_SMBusTransfer, I2C_SMBusBatch): each protocol as
// the one or two I2C messages that carry it, with the packet error code,
// over the batches of I2C_TransferBatch (tavrel_i2c.h).
#include <cstdint>
#include <cstring>

#include "i2c.h"
#include "infra.h"
#include "tavrel_i2c.h"

namespace {

constexpr uint32_t BLOCK_MAX = I2C_SMBUS_BLOCK_MAX;
constexpr uint32_t KNOWN_FLAGS = I2C_SMBUS_PEC;

// CRC-8 with the polynomial x^8 + x^2 + x + 1, initial value 0, bits not
// reflected: SMBus's packet error code.
uint8_t pecOf(uint8_t crc, const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

uint8_t pecOf(uint8_t crc, uint8_t byte) {
    return pecOf(crc, &byte, 1);
}

uint8_t addressByte(uint32_t address, bool read) {
    return static_cast<uint8_t>(address << 1 | (read ? 1u : 0u));
}

// The messages of one SMBus transaction and the room they need: what is
// written (command, data, count, PEC) and what is read.
struct Frames {
    I2C_Message messages[2];
    uint32_t count;
    uint8_t out[2 + BLOCK_MAX + 1];
    uint8_t in[2 + BLOCK_MAX + 1];
    uint32_t outLength;  // bytes written, the PEC among them
    uint32_t inLength;   // bytes to read, the PEC among them (a block read: filled in)
    bool pec;
    bool blockRead;
};

bool hasPec(uint32_t flags, uint32_t protocol) {
    return (flags & I2C_SMBUS_PEC) != 0 && protocol != I2C_SMBUS_QUICK &&
           protocol != I2C_SMBUS_I2C_BLOCK_DATA;
}

// The write part and the read part of `request`, as the protocol has them:
// `out` the bytes after the address of the write, `in` the bytes the read
// takes (0: no read; a block read takes its count first).
FT_STATUS frame(uint32_t address, uint32_t flags, uint8_t readWrite, uint8_t command,
                uint32_t protocol, const I2C_SMBusData* data, Frames* frames) {
    if (address > MAX_DEVICE_ADDRESS || (flags & ~KNOWN_FLAGS) != 0) return FT_INVALID_PARAMETER;
    if (readWrite != I2C_SMBUS_READ && readWrite != I2C_SMBUS_WRITE) return FT_INVALID_PARAMETER;
    const bool read = readWrite == I2C_SMBUS_READ;
    if (protocol != I2C_SMBUS_QUICK && !(protocol == I2C_SMBUS_BYTE && !read) && data == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::memset(frames, 0, sizeof *frames);
    frames->pec = hasPec(flags, protocol);
    uint32_t out = 0;
    uint32_t in = 0;
    bool writes = true;
    const auto putWord = [&](uint16_t word) {
        frames->out[out++] = static_cast<uint8_t>(word & 0xFF);
        frames->out[out++] = static_cast<uint8_t>(word >> 8);
    };
    const auto putBlock = [&](bool counted) -> bool {
        const uint32_t length = data->block[0];
        if (length < 1 || length > BLOCK_MAX) return false;
        if (counted) frames->out[out++] = static_cast<uint8_t>(length);
        std::memcpy(frames->out + out, data->block + 1, length);
        out += length;
        return true;
    };
    switch (protocol) {
        case I2C_SMBUS_QUICK:
            // A read of no bytes would leave the device driving the first bit
            // of a byte where the stop must go.
            if (read) return FT_NOT_SUPPORTED;
            break;
        case I2C_SMBUS_BYTE:
            if (read) {
                writes = false;
                in = 1;
            } else {
                frames->out[out++] = command;
            }
            break;
        case I2C_SMBUS_BYTE_DATA:
            frames->out[out++] = command;
            if (read) {
                in = 1;
            } else {
                frames->out[out++] = data->byte;
            }
            break;
        case I2C_SMBUS_WORD_DATA:
            frames->out[out++] = command;
            if (read) {
                in = 2;
            } else {
                putWord(data->word);
            }
            break;
        case I2C_SMBUS_PROC_CALL:
            frames->out[out++] = command;
            putWord(data->word);
            in = 2;
            break;
        case I2C_SMBUS_BLOCK_DATA:
            frames->out[out++] = command;
            if (read) {
                frames->blockRead = true;
            } else if (!putBlock(true)) {
                return FT_INVALID_PARAMETER;
            }
            break;
        case I2C_SMBUS_BLOCK_PROC_CALL:
            frames->out[out++] = command;
            if (!putBlock(true)) return FT_INVALID_PARAMETER;
            frames->blockRead = true;
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            frames->out[out++] = command;
            if (data->block[0] < 1 || data->block[0] > BLOCK_MAX) return FT_INVALID_PARAMETER;
            if (read) {
                in = data->block[0];
            } else {
                putBlock(false);
            }
            break;
        default:
            return FT_NOT_SUPPORTED;
    }

    const bool readsBack = in > 0 || frames->blockRead;
    if (frames->pec && !readsBack) {
        // The master's PEC ends a write: over the address byte and all after it.
        frames->out[out] = pecOf(pecOf(0, addressByte(address, false)), frames->out, out);
        ++out;
    }
    if (frames->pec && readsBack) ++in;  // the device's PEC after the data

    uint32_t n = 0;
    if (writes) frames->messages[n++] = I2C_Message{address, 0, out, frames->out};
    if (frames->blockRead) {
        frames->in[0] = static_cast<uint8_t>(frames->pec ? 2 : 1);
        frames->messages[n++] =
            I2C_Message{address, I2C_MSG_READ | I2C_MSG_RECV_LEN, sizeof frames->in, frames->in};
    } else if (in > 0) {
        frames->messages[n++] = I2C_Message{address, I2C_MSG_READ, in, frames->in};
    }
    frames->count = n;
    frames->outLength = out;
    frames->inLength = in;
    return FT_OK;
}

// The answer of a transaction that went through: its PEC checked, its data
// handed over.
FT_STATUS unframe(uint32_t address, uint32_t protocol, const Frames& frames, I2C_SMBusData* data) {
    if (frames.count == 0 || (frames.messages[frames.count - 1].flags & I2C_MSG_READ) == 0) {
        return FT_OK;  // nothing read
    }
    const I2C_Message& read = frames.messages[frames.count - 1];
    const uint32_t length = read.length;  // a block read: the bytes it took
    if (frames.pec) {
        uint8_t crc = 0;
        if (frames.count == 2) {
            crc = pecOf(pecOf(crc, addressByte(address, false)), frames.out, frames.outLength);
        }
        crc = pecOf(pecOf(crc, addressByte(address, true)), frames.in, length - 1);
        if (crc != frames.in[length - 1]) return I2C_STATUS_PEC_ERROR;
    }
    const uint32_t dataLength = length - (frames.pec ? 1 : 0);
    switch (protocol) {
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
            data->byte = frames.in[0];
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            data->word = static_cast<uint16_t>(frames.in[0] | frames.in[1] << 8);
            break;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            std::memcpy(data->block, frames.in, dataLength);  // the count, then the block
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            std::memcpy(data->block + 1, frames.in, dataLength);
            break;
        default:
            break;
    }
    return FT_OK;
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_SMBusTransfer(FT_HANDLE handle, uint32_t address,
                                                  uint32_t flags, uint8_t readWrite,
                                                  uint8_t command, uint32_t protocol,
                                                  I2C_SMBusData* data) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    Frames frames;
    FT_STATUS status = frame(address, flags, readWrite, command, protocol, data, &frames);
    if (status != FT_OK) return status;
    I2C_Transaction transaction{frames.messages, frames.count, FT_OK, 0};
    status = I2C_TransferBatch(handle, &transaction, 1);
    if (status == FT_OK) status = transaction.status;
    if (status != FT_OK) return status;
    return unframe(address, protocol, frames, data);
}

extern "C" TAVREL_API FT_STATUS I2C_SMBusBatch(FT_HANDLE handle, I2C_SMBusRequest* requests,
                                               uint32_t count) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (handle == nullptr || requests == nullptr || count == 0) return FT_INVALID_PARAMETER;
    const size_t size = size_t{count} * (sizeof(Frames) + sizeof(I2C_Transaction));
    auto* frames = static_cast<Frames*>(Infra_Malloc(size));
    if (frames == nullptr) return FT_INSUFFICIENT_RESOURCES;
    auto* transactions = reinterpret_cast<I2C_Transaction*>(frames + count);

    // A request that cannot be framed is sent as nothing: a transaction that
    // the batch refuses as it stands (no messages), its status kept.
    for (uint32_t i = 0; i < count; ++i) {
        I2C_SMBusRequest& r = requests[i];
        r.status =
            frame(r.address, r.flags, r.readWrite, r.command, r.protocol, &r.data, &frames[i]);
        transactions[i] = I2C_Transaction{r.status == FT_OK ? frames[i].messages : nullptr,
                                          r.status == FT_OK ? frames[i].count : 0, FT_OK, 0};
    }
    const FT_STATUS status = I2C_TransferBatch(handle, transactions, count);
    for (uint32_t i = 0; i < count; ++i) {
        I2C_SMBusRequest& r = requests[i];
        if (r.status != FT_OK) continue;
        r.status = transactions[i].status;
        if (r.status == FT_OK) r.status = unframe(r.address, r.protocol, frames[i], &r.data);
    }
    Infra_Free(frames);
    return status;
}
