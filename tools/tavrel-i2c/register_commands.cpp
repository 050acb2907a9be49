// get and set: i2cget's and i2cset's modes, each one SMBus transaction of the
// library (two for get's c: a send byte, then a receive byte; set's -m reads
// the register before, -r after).
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "report.h"
#include "results.h"
#include "transactions.h"

namespace tool {
namespace {

// Keeps the low eight bits only, so 0x1F0 becomes 0xF0; no range is checked here.
uint8_t byte_of(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// The protocol of a register mode: b and w; and the block modes'.
uint32_t protocol_of(Mode mode) {
    // Send byte and receive byte share one protocol, and the read or write flag passed to smbus()
    // tells them apart. There is no default: a mode without a case of its own ends up as byte
    // data.
    switch (mode) {
        case Mode::ReceiveByte:
        case Mode::SendByte:
            return I2C_SMBUS_BYTE;
        case Mode::Word:
        case Mode::WordEven:
            return I2C_SMBUS_WORD_DATA;
        case Mode::Block:
            return I2C_SMBUS_BLOCK_DATA;
        case Mode::I2cBlock:
            return I2C_SMBUS_I2C_BLOCK_DATA;
        case Mode::Byte:
            break;
    }
    return I2C_SMBUS_BYTE_DATA;
}

// Must follow the protocol the transaction used: a word lies in `word`, a single byte in `byte`.
// Block modes don't come through here on a get.
uint32_t value_of(Mode mode, const I2C_SMBusData& data) {
    return mode == Mode::Word ? data.word : data.byte;
}

void print_value(Mode mode, uint32_t value) {
    std::printf(mode == Mode::Word ? "0x%04x\n" : "0x%02x\n", value);
}

}  // namespace

// Runs one read, or a send byte and a receive byte for c, then copies the outcome into a
// RegisterResult that both the JSON and the text output are made from. Any failed transaction ends
// the command before a result is printed.
int run_get(const Library& library, const Request& request, const Channel& channel) {
    Transactions bus(channel.link());
    const Mode mode = request.mode;
    I2C_SMBusData data = {};
    FT_STATUS status = FT_OK;
    const uint8_t reg = byte_of(request.reg);
    // The data address itself is the byte sent; the receive byte that follows has no register to
    // name, hence its 0.
    if (mode == Mode::SendByte) {
        status =
            bus.smbus(request.address, request.pec, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE, data);
        // The read runs only after a successful write, so `status` holds the first failure.
        if (status == FT_OK)
            status =
                bus.smbus(request.address, request.pec, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, data);
    } else {
        // For an I2C block the host chooses the length, so it goes in through block[0]; for an
        // SMBus block the device supplies the count.
        if (mode == Mode::I2cBlock) data.block[0] = byte_of(request.length);
        status = bus.smbus(request.address, request.pec, I2C_SMBUS_READ,
                           mode == Mode::ReceiveByte ? 0 : reg, protocol_of(mode), data);
    }
    if (status != FT_OK) {
        report("get", status_failure(library, status));
        return kExitFailure;
    }
    RegisterResult result;
    result.bus = channel.bus();
    result.address = request.address;
    // Left unset for a receive byte, so that the default data address 0 isn't taken for one that
    // was asked for.
    if (mode != Mode::ReceiveByte) result.reg = request.reg;
    result.mode = mode;
    result.pec = request.pec;
    result.block = mode == Mode::Block || mode == Mode::I2cBlock;
    if (result.block) {
        // block[0] is the count and the data starts at block[1]: a count of 3 takes block[1] to
        // block[3].
        result.bytes.assign(data.block + 1, data.block + 1 + data.block[0]);
    } else {
        result.value = value_of(mode, data);
    }
    if (request.json) {
        print_json(json_register(result));
    } else if (result.block) {
        std::printf("%s\n", byte_list(result.bytes).c_str());
    } else {
        print_value(mode, result.value);
    }
    return kExitSuccess;
}

// Builds the data, merging in the old value under a mask, writes it, and optionally reads it back.
// A failure at any step returns at once, so a failed masking read leaves the register unwritten.
int run_set(const Library& library, const Request& request, const Channel& channel) {
    Transactions bus(channel.link());
    const Mode mode = request.mode;
    const uint8_t reg = byte_of(request.reg);
    const uint32_t protocol = protocol_of(mode);
    RegisterResult result;
    result.bus = channel.bus();
    result.address = request.address;
    result.reg = request.reg;
    result.mode = mode;
    result.pec = request.pec;
    I2C_SMBusData data = {};
    if (mode == Mode::Block || mode == Mode::I2cBlock) {
        result.block = true;
        // The count goes first and the bytes follow from index 1, the layout that run_get unpacks.
        data.block[0] = static_cast<uint8_t>(request.values.size());
        for (size_t i = 0; i < request.values.size(); ++i) {
            data.block[i + 1] = byte_of(request.values[i]);
            result.bytes.push_back(data.block[i + 1]);
        }
    } else if (mode != Mode::SendByte) {
        // Needs at least one value in the request. A send byte skips this branch, as its only byte
        // travels as `reg`.
        uint32_t value = request.values[0];
        if (request.mask) {
            I2C_SMBusData old = {};
            const FT_STATUS status =
                bus.smbus(request.address, request.pec, I2C_SMBUS_READ, reg, protocol, old);
            if (status != FT_OK) {
                report("set", "reading the value to mask: " + status_failure(library, status));
                return kExitFailure;
            }
            // Bits set in the mask come from the new value, the others from the register: old
            // 0xA5, value 0x3C and mask 0x0F give 0xA0 | 0x0C = 0xAC.
            value = (value_of(mode, old) & ~*request.mask) | (value & *request.mask);
        }
        // The merged value is kept, not the one given, because the read-back is compared with what
        // was really sent.
        result.value = value;
        if (mode == Mode::Word) {
            data.word = static_cast<uint16_t>(value);
        } else {
            data.byte = byte_of(value);
        }
    }
    FT_STATUS status =
        bus.smbus(request.address, request.pec, I2C_SMBUS_WRITE, reg, protocol, data);
    if (status != FT_OK) {
        report("set", status_failure(library, status));
        return kExitFailure;
    }
    bool matched = true;
    if (request.readBack) {
        I2C_SMBusData back = {};
        status = bus.smbus(request.address, request.pec, I2C_SMBUS_READ, reg, protocol, back);
        if (status != FT_OK) {
            // The device has already taken the write here, so the message says so.
            report("set", "written; reading it back failed: " + status_failure(library, status));
            return kExitFailure;
        }
        result.readBack = value_of(mode, back);
        matched = *result.readBack == result.value;
    }
    if (request.json) {
        print_json(json_register(result));
    } else if (request.readBack) {
        const char* format = mode == Mode::Word ? "%04x" : "%02x";
        char written[8];
        char read[8];
        std::snprintf(written, sizeof written, format, result.value);
        std::snprintf(read, sizeof read, format, *result.readBack);
        if (matched) {
            std::printf("Value 0x%s written, readback matched\n", written);
        } else {
            std::printf("Warning - data mismatch - wrote 0x%s, read back 0x%s\n", written, read);
        }
    }
    // Under --json the result is already out, with both values in it; this report then adds only
    // the line on standard error and the exit code.
    if (!matched) {
        report("set", "the value read back differs from the value written");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
