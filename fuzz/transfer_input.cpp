// Decoding of the `transfer` target's input. Every input decodes to a valid
// program: lengths and selectors are taken modulo their ranges, and reads
// past the end give zeros.
#include "transfer_input.h"

#include <algorithm>
#include <cstdio>

namespace transfer_fuzz {
namespace {

// Chips and settings whose clean transactions leave no warning in the
// adapter's transcript, the bus timing checked.
constexpr Chip kChips[] = {
    {8, 400000, 0},
    {8, 1000000, 0},
    {8, 10000, 0},
    {8, 100000, CONF_NO_3PHASE},
    {8, 400000, CONF_DRIVE_ONLY_ZERO},
    {6, 400000, 0},
    {7, 1000000, 0},
    {4, 100000, 0},
};

constexpr size_t kMaxSteps = 16;
constexpr size_t kMaxStepsWithRules = 6;
// The bytes of one transaction, all messages together: the adapter's
// in-memory call log and transcript (1 MiB each) must hold a whole step.
constexpr uint32_t kMaxTransactionBytes = 32000;
constexpr uint32_t kLongReadBase = 2000;

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t word16() { return byte() | uint32_t{byte()} << 8; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Bus targets: the three devices and an address nobody answers.
uint32_t target(uint8_t selector) {
    const uint32_t t = selector % 4;
    return t < kDevices ? kAddresses[t] : kAbsentAddress;
}

Bytes pattern(uint32_t length, uint8_t seed) {
    Bytes out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 8));
    return out;
}

// The bytes that set a device's address pointer: two for the EEPROM.
Bytes pointerBytes(uint32_t address, uint8_t high, uint8_t low) {
    if (address == kAddresses[kEeprom]) return {static_cast<uint8_t>(high % 16), low};
    return {low};
}

MessageSpec write(uint32_t address, Bytes data) {
    const auto length = static_cast<uint32_t>(data.size());
    return {address, false, length, std::move(data)};
}

MessageSpec read(uint32_t address, uint32_t length) {
    return {address, true, std::max<uint32_t>(length, 1), {}};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rules' entry points: mostly the transaction's writes and reads.
const char* ruleCall(uint8_t selector, uint8_t other) {
    static const char* const kOthers[] = {
        "FT_SetBitMode",       "FT_ResetDevice", "FT_SetLatencyTimer", "FT_SetTimeouts",
        "FT_SetUSBParameters", "FT_SetChars",    "FT_GetDeviceInfo"};
    switch (selector % 8) {
        case 0:
        case 1:
        case 2:
            return "FT_Write";
        case 3:
        case 4:
            return "FT_Read";
        case 5:
            return "FT_Purge";
        case 6:
            return "FT_GetQueueStatus";
        default:
            return kOthers[other % std::size(kOthers)];
    }
}

StepRule decodeRule(Reader& in) {
    uint8_t bytes[5];
    for (uint8_t& b : bytes)
        b = in.byte();
    return ruleOf(bytes);
}

std::vector<MessageSpec> decodeMessages(uint8_t kind, Reader& in) {
    switch (kind) {
        case 0: {  // a write: the pointer, then data
            const uint8_t sel = in.byte(), reg = in.byte(), length = in.byte(), seed = in.byte();
            const uint32_t address = target(sel);
            return {write(address,
                          concat(pointerBytes(address, sel >> 2, reg), pattern(length, seed)))};
        }
        case 1: {  // a register read: the pointer, a repeated start, the read
            const uint8_t sel = in.byte(), reg = in.byte(), length = in.byte();
            const uint32_t address = target(sel);
            return {write(address, pointerBytes(address, sel >> 2, reg)), read(address, length)};
        }
        case 2:  // a quick write: the address alone
            return {write(target(in.byte()), {})};
        case 3: {  // a long read, several round trips
            const uint8_t sel = in.byte(), reg = in.byte();
            const uint32_t length =
                kLongReadBase + in.word16() % (kMaxTransactionBytes - kLongReadBase);
            const uint32_t address = (sel & 1) != 0 ? kAddresses[kRegisterA] : kAddresses[kEeprom];
            return {write(address, pointerBytes(address, sel >> 1, reg)), read(address, length)};
        }
        case 6: {  // a read from where the pointer stands
            const uint8_t sel = in.byte(), length = in.byte();
            return {read(target(sel), length)};
        }
        default: {  // any messages: target, direction and length each
            const uint32_t count = 1 + in.byte() % 4;
            std::vector<MessageSpec> out;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t sel = in.byte();
                const uint32_t length = (sel & 8) != 0 ? in.word16() % 8193 : in.byte();
                if ((sel & 4) != 0) {
                    out.push_back(read(target(sel), length));
                } else {
                    const uint8_t first = in.byte();
                    Bytes data = pattern(length, first);
                    if (length > 0) data[0] = first;
                    out.push_back(write(target(sel), std::move(data)));
                }
            }
            return out;
        }
    }
}

// Longer messages are cut, from the last, until the transaction fits.
void bound(std::vector<MessageSpec>& messages) {
    uint32_t total = 0;
    for (const auto& m : messages)
        total += m.length;
    for (auto it = messages.rbegin(); it != messages.rend() && total > kMaxTransactionBytes; ++it) {
        const uint32_t cut =
            std::min(total - kMaxTransactionBytes, it->length - (it->read ? 1 : 0));
        it->length -= cut;
        if (!it->read) it->data.resize(it->length);
        total -= cut;
    }
}

}  // namespace

Chip chipOf(uint8_t selector) {
    return kChips[selector % std::size(kChips)];
}

StepRule ruleOf(const uint8_t (&bytes)[5]) {
    StepRule rule;
    const uint8_t selector = bytes[0];
    const uint8_t nth = bytes[1];
    const uint8_t effect = bytes[2];
    const uint8_t p1 = bytes[3];
    const uint8_t p2 = bytes[4];
    rule.call = ruleCall(selector, p1);
    rule.nth = 1u + nth % 8;
    const bool moves = rule.call == "FT_Write" || rule.call == "FT_Read";
    const std::string take = rule.call == "FT_Write" ? "\"take\": " : "\"deliver\": ";
    char text[96];
    switch (moves ? effect % 4 : 0) {
        case 0:  // fails with any status, nothing moves
            std::snprintf(text, sizeof text, "\"status\": %u", 1u + p1);
            break;
        case 1:  // status 0, part of the bytes moved
            std::snprintf(text, sizeof text, "%s%u", take.c_str(), p1 | uint32_t{p2} << 8);
            break;
        case 2:  // part moved, and a failure status
            std::snprintf(text, sizeof text, "%s%u, \"status\": %u", take.c_str(),
                          uint32_t{p1} << 4, 1u + p2 % 32);
            break;
        default:  // more reported than asked
            std::snprintf(text, sizeof text, "\"overstate\": %u", 1u + p1);
            break;
    }
    rule.effect = text;
    return rule;
}

Program decode(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Program program;
    program.chip = chipOf(in.byte());
    size_t withRules = 0;
    while (in.more() && program.steps.size() < kMaxSteps) {
        const uint8_t head = in.byte();
        const uint8_t kind = head & 7;
        Step step;
        if (kind == 5) {
            step.init = true;
        } else {
            step.messages = decodeMessages(kind, in);
            bound(step.messages);
        }
        const uint32_t rules = (head >> 3) & 3;
        for (uint32_t i = 0; i < rules; ++i) {
            StepRule rule = decodeRule(in);
            if (withRules < kMaxStepsWithRules) step.rules.push_back(rule);
        }
        if (!step.rules.empty()) ++withRules;
        if (!step.init) {
            step.queued = static_cast<Queued>((head >> 5) & 3);
            if (step.queued == Queued::kRawBytes) {
                const uint32_t length = in.byte() % 48;
                for (uint32_t i = 0; i < length; ++i)
                    step.raw.push_back(in.byte());
            } else if (step.queued != Queued::kNothing) {
                step.queuedA = in.byte();
                step.queuedB = in.byte();
            }
        }
        program.steps.push_back(std::move(step));
    }
    return program;
}

std::string describe(const Step& step) {
    std::string out;
    char text[160];
    if (step.init) {
        out = "I2C_InitChannel";
    } else {
        out = "I2C_Transfer";
        for (const auto& m : step.messages) {
            std::snprintf(text, sizeof text, " [%s 0x%02X, %u bytes", m.read ? "read" : "write",
                          m.address, m.length);
            out += text;
            for (size_t i = 0; i < std::min<size_t>(m.data.size(), 4); ++i) {
                std::snprintf(text, sizeof text, "%s%02X", i == 0 ? ": " : " ", m.data[i]);
                out += text;
            }
            out += m.data.size() > 4 ? " ...]" : "]";
        }
    }
    for (const auto& r : step.rules) {
        std::snprintf(text, sizeof text, "; its %s #%u: %s", r.call.c_str(), r.nth,
                      r.effect.c_str());
        out += text;
    }
    static const char* const kQueued[] = {"", "; queued before it: an earlier reply",
                                          "; queued before it: a framed stale reply",
                                          "; queued before it: raw bytes"};
    out += kQueued[static_cast<int>(step.queued)];
    return out;
}

}  // namespace transfer_fuzz
