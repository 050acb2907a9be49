// The `batch` target's scenario and the adapter's snapshot of its bus.
#include "batch_adapter.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "vd2xx_control.h"

namespace batch_fuzz {
namespace {

std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes lower-case digits only, as hexOf writes them: 'c' gives 99 - 97 + 10 = 12, whereas an
// upper-case letter would give a wrong value.
uint8_t nibble(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

// Inverse of hexOf: "cafe" gives 0xCA, 0xFE. The halved length drops an odd last digit.
Bytes bytesOf(const std::string& hex) {
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

// Multiplying by 7 gives 256 different values before repeating; the `i >> 8` term shifts the next
// run, so byte 256 is seed + 1 where byte 0 is seed. An access that lands 256 bytes off therefore
// shows up in the data.
Bytes pattern(uint32_t size, uint32_t seed) {
    Bytes out(size);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return out;
}

// The block commands and the lengths of their blocks: empty, 1 to 32, and
// beyond the 32 that a block read allows.
constexpr uint32_t kBlockLengths[] = {0, 1, 5, 16, 32, 33, 40, 255};
// Block i answers to command 0x80 + i, so the 33-byte block, at index 5, is command 0x85.
constexpr uint8_t kFirstBlock = 0x80;

}  // namespace

// loadScenario writes the adapter's SMBus device from this same result, so a caller that uses it
// for its expectations agrees with the scenario. The ranges exclude their upper ends: word
// commands are 0x20 to 0x27, send-byte commands 0xF0 to 0xF3.
SmbusConfig smbusConfig(uint32_t pecMode) {
    SmbusConfig config;
    config.pec = pecMode == 1 || pecMode == 2;
    config.wrongPec = pecMode == 2;
    for (uint8_t c = 0x20; c < 0x28; ++c)
        config.words.insert(c);
    for (uint8_t c = 0xF0; c < 0xF4; ++c)
        config.sendByte.insert(c);
    return config;
}

// Builds the scenario as JSON text. The order of the bus devices matters: snapshot() finds them by
// position, the two register devices at 0 and 1 and the SMBus device at 2. Each memory gets its
// own seed, so data from the wrong device can be told apart.
void loadScenario(const transfer_fuzz::Chip& chip, uint32_t pecMode,
                  const std::vector<transfer_fuzz::FaultRule>& rules) {
    const SmbusConfig config = smbusConfig(pecMode);
    std::ostringstream s;
    s << R"({"check_timing": true, "devices": [{"type": )" << chip.type << R"(, "flags": )"
      << (chip.type == 4 ? 0 : 2) << R"(, "bus": [)"
      << R"({"kind": "register", "address": )" << kRegisterA << R"(, "size": )" << kRegisterASize
      << R"(, "data": ")" << hexOf(pattern(kRegisterASize, 3)) << R"("},)"
      << R"({"kind": "register", "address": )" << kRegisterB << R"(, "size": )" << kRegisterBSize
      << R"(, "nack_byte": )" << kRegisterBNackByte << R"(, "data": ")"
      << hexOf(pattern(kRegisterBSize, 101)) << R"("},)"
      << R"({"kind": "smbus", "address": )" << kSmbus << R"(, "data": ")" << hexOf(pattern(256, 17))
      << R"(", "pec": )" << (config.pec ? "true" : "false") << R"(, "wrong_pec": )"
      << (config.wrongPec ? "true" : "false") << R"(, "words": ")"
      << hexOf(Bytes(config.words.begin(), config.words.end())) << R"(", "send_byte": ")"
      << hexOf(Bytes(config.sendByte.begin(), config.sendByte.end())) << R"(", "blocks": {)";
    for (size_t i = 0; i < std::size(kBlockLengths); ++i) {
        // The key is the command as two hex digits, which snapshot() parses back. Index 2 gives
        // "82" with five bytes from seed 42: 2a 31 38 3f 46.
        char key[8];
        std::snprintf(key, sizeof key, "%02x", static_cast<unsigned>(kFirstBlock + i));
        s << (i == 0 ? "" : ", ") << '"' << key << R"(": ")"
          << hexOf(pattern(kBlockLengths[i], 40 + static_cast<uint32_t>(i))) << '"';
    }
    s << R"(}}]}], "faults": [)";
    for (size_t i = 0; i < rules.size(); ++i) {
        // `effect` goes in unquoted, so it must already be a JSON member such as a quoted name, a
        // colon and a value; `call` is only wrapped in quotes, without escaping.
        s << (i == 0 ? "" : ", ") << R"({"call": ")" << rules[i].call << R"(", "nth": )"
          << rules[i].nth << ", " << rules[i].effect << "}";
    }
    s << "]}";
    transfer_fuzz::loadScenarioText(s.str());
}

// Reads the adapter's state of the first device only. The at() lookups throw when a key or
// position is absent, so a change in the state's layout ends in an exception instead of default
// values.
Snapshot snapshot() {
    const auto state = nlohmann::json::parse(vd2xx_state());
    const auto& device = state.at("devices").at(0);
    Snapshot out;
    const auto& bus = device.at("bus");
    out.sclHigh = bus.at("scl").get<int>() == 1;
    out.sdaHigh = bus.at("sda").get<int>() == 1;
    // Both the receive queue and the chip's buffer must be empty; bytes left in either make this
    // false.
    out.queuesEmpty = device.at("rx_queue").get<std::string>().empty() &&
                      device.at("chip_buffer").get<std::string>().empty();
    const auto& nodes = bus.at("devices");
    out.devices.a = {bytesOf(nodes.at(0).at("memory").get<std::string>()),
                     nodes.at(0).at("pointer").get<uint32_t>()};
    out.devices.b = {bytesOf(nodes.at(1).at("memory").get<std::string>()),
                     nodes.at(1).at("pointer").get<uint32_t>()};
    const auto& smbus = nodes.at(2);
    const Bytes registers = bytesOf(smbus.at("registers").get<std::string>());
    // The copy overwrites in place and does not grow the destination, which must hold as many
    // bytes as were decoded; loadScenario gives the device 256.
    std::copy(registers.begin(), registers.end(), out.devices.smbus.registers.begin());
    // Base 16 matches the keys loadScenario wrote: "85" is command 133, not 85.
    for (const auto& [key, value] : smbus.at("blocks").items())
        out.devices.smbus.blocks[static_cast<uint8_t>(std::stoul(key, nullptr, 16))] =
            bytesOf(value.get<std::string>());
    out.devices.smbus.current = smbus.at("command").get<uint8_t>();
    return out;
}

}  // namespace batch_fuzz
