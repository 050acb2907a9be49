// dump: i2cdump's modes as one batch of the library's SMBus transactions:
// b and w one read per register, W one word per even register, i I2C block
// reads of up to 32 bytes, c a send byte of the first register and then a
// receive byte for each, s one SMBus block read.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "exit_codes.h"
#include "grids.h"
#include "json_output.h"
#include "numbers.h"
#include "report.h"
#include "results.h"
#include "transactions.h"

namespace tool {
namespace {

I2C_SMBusRequest read_request(uint32_t address, bool pec, uint32_t reg, uint32_t protocol) {
    I2C_SMBusRequest request = {};
    request.address = address;
    request.flags = pec ? I2C_SMBUS_PEC : 0u;
    request.readWrite = I2C_SMBUS_READ;
    request.command = static_cast<uint8_t>(reg);
    request.protocol = protocol;
    return request;
}

// The requests of the dump, and for each the first register it reads.
struct Plan {
    std::vector<I2C_SMBusRequest> requests;
    std::vector<uint32_t> registers;
};

Plan plan_of(const Request& request) {
    Plan plan;
    const uint32_t first = request.rangeFirst;
    const uint32_t last = request.rangeLast;
    auto add = [&](uint32_t reg, uint32_t protocol) {
        plan.requests.push_back(read_request(request.address, request.pec, reg, protocol));
        plan.registers.push_back(reg);
    };
    switch (request.mode) {
        case Mode::Word:
            for (uint32_t reg = first; reg <= last; ++reg)
                add(reg, I2C_SMBUS_WORD_DATA);
            break;
        case Mode::WordEven:
            for (uint32_t reg = first; reg <= last; reg += 2)
                add(reg, I2C_SMBUS_WORD_DATA);
            break;
        case Mode::I2cBlock:
            for (uint32_t reg = first; reg <= last; reg += I2C_SMBUS_BLOCK_MAX) {
                add(reg, I2C_SMBUS_I2C_BLOCK_DATA);
                plan.requests.back().data.block[0] =
                    static_cast<uint8_t>(std::min<uint32_t>(I2C_SMBUS_BLOCK_MAX, last - reg + 1));
            }
            break;
        case Mode::SendByte:
            add(first, I2C_SMBUS_BYTE);
            plan.requests.back().readWrite = I2C_SMBUS_WRITE;
            for (uint32_t reg = first; reg <= last; ++reg)
                add(reg, I2C_SMBUS_BYTE);
            break;
        case Mode::Block:
            add(0, I2C_SMBUS_BLOCK_DATA);
            break;
        default:
            for (uint32_t reg = first; reg <= last; ++reg)
                add(reg, I2C_SMBUS_BYTE_DATA);
            break;
    }
    return plan;
}

// Failures that a grid would only repeat at every register.
bool ends_dump(FT_STATUS status, bool first) {
    return (first && status == FT_DEVICE_NOT_FOUND) || status == FT_OTHER_ERROR ||
           status == FT_IO_ERROR || status == I2C_STATUS_UNPLUGGED || status == I2C_STATUS_NOT_RUN;
}

}  // namespace

int run_dump(const Library& library, const Request& request, const Channel& channel) {
    Transactions bus(channel.link());
    if (!request.modeGiven && !request.json)
        std::fputs("No size specified (using byte-data access)\n", stderr);  // as i2cdump says
    Plan plan = plan_of(request);
    const FT_STATUS batch = bus.smbus_batch(plan.requests);
    if (batch != FT_OK) {
        report("dump", status_failure(library, batch));
        return kExitFailure;
    }
    const Mode mode = request.mode;
    DumpResult result;
    result.bus = channel.bus();
    result.address = request.address;
    result.mode = mode;
    result.pec = request.pec;
    result.first = request.rangeFirst;
    result.last = request.rangeLast;
    std::array<std::optional<uint8_t>, 256> bytes;
    std::array<std::optional<uint16_t>, 256> words;
    unsigned failed = 0;
    FT_STATUS firstFailure = FT_OK;
    for (size_t i = 0; i < plan.requests.size(); ++i) {
        const I2C_SMBusRequest& r = plan.requests[i];
        const uint32_t reg = plan.registers[i];
        if (r.status != FT_OK) {
            if (ends_dump(r.status, i == 0)) {
                report("dump",
                       "register " + hex_byte(reg) + ": " + status_failure(library, r.status));
                return kExitFailure;
            }
            if (failed++ == 0) firstFailure = r.status;
            continue;
        }
        switch (mode) {
            case Mode::Word:
                words[reg] = r.data.word;
                break;
            case Mode::WordEven:
                bytes[reg] = static_cast<uint8_t>(r.data.word & 0xFF);
                bytes[reg + 1] = static_cast<uint8_t>(r.data.word >> 8);
                break;
            case Mode::I2cBlock:
                for (uint32_t k = 0; k < r.data.block[0]; ++k)
                    bytes[reg + k] = r.data.block[k + 1];
                break;
            case Mode::Block:
                result.first = 0;
                result.last = r.data.block[0] - 1u;
                for (uint32_t k = 0; k < r.data.block[0]; ++k)
                    bytes[k] = r.data.block[k + 1];
                break;
            case Mode::SendByte:
                if (i > 0) bytes[reg] = r.data.byte;
                break;
            default:
                bytes[reg] = r.data.byte;
                break;
        }
    }
    if (mode == Mode::Block && failed != 0) {
        report("dump", "the block read failed: " + status_failure(library, firstFailure));
        return kExitFailure;
    }
    for (uint32_t reg = result.first; reg <= result.last; ++reg) {
        if (mode == Mode::Word) {
            result.values.push_back(words[reg] ? std::optional<uint32_t>(*words[reg])
                                               : std::nullopt);
        } else {
            result.values.push_back(bytes[reg] ? std::optional<uint32_t>(*bytes[reg])
                                               : std::nullopt);
        }
    }
    if (request.json) {
        print_json(json_dump(result));
    } else if (mode == Mode::Word) {
        std::fputs(dump_words_grid(words, result.first, result.last).c_str(), stdout);
    } else {
        std::fputs(dump_bytes_grid(bytes, result.first, result.last).c_str(), stdout);
    }
    if (failed != 0) {
        report("dump", std::to_string(failed) + " of " + std::to_string(plan.requests.size()) +
                           " reads failed, the first: " + status_failure(library, firstFailure));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
