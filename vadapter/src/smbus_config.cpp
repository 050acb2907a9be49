/*
 * Turns one JSON entry into a BusDeviceConfig and reports the first problem found as text. The
 * checks run inside read(), which calls the small typed readers and leaves through fail() at the
 * first bad value. fail() throws a private exception that readSmbusDevice() turns into its return
 * value, so a caller sees either a message or nullopt. Fields are filled in as they are checked,
 * so after a message the device may be partly written.
 */
#include "smbus_config.h"

#include <stdexcept>
#include <utility>

#include "hex.h"
#include "scenario.h"

namespace vd2xx {
namespace {

using nlohmann::json;

struct SmbusError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw SmbusError(path + ": " + problem);
}

bool readFlag(const json& node, const std::string& path) {
    if (!node.is_boolean()) fail(path, "must be true or false");
    return node.get<bool>();
}

Bytes readBytes(const json& node, const std::string& path) {
    if (!node.is_string()) fail(path, "must be a string of hex byte pairs");
    auto bytes = parseHex(node.get<std::string>());
    if (!bytes) fail(path, "must be hex byte pairs, optionally separated by spaces");
    return *bytes;
}

// A block's key: its command as two hex digits, "0x" before them allowed.
uint8_t readCommand(const std::string& key, const std::string& path) {
    // The prefix goes first, so "0x1f" and "1f" both give 0x1F, while "f", "01f" and a bare "0x"
    // fail the two-digit test below.
    const std::string digits = key.starts_with("0x") || key.starts_with("0X") ? key.substr(2) : key;
    const auto command = digits.size() == 2 ? parseHex(digits) : std::nullopt;
    if (!command) fail(path, "\"" + key + "\" is not a command (two hex digits, such as \"1f\")");
    return (*command)[0];
}

void read(const json& node, const std::string& path, BusDeviceConfig& device) {
    static const char* const kKeys[] = {"kind",  "address",   "data",   "pec",         "wrong_pec",
                                        "words", "send_byte", "blocks", "process_call"};
    for (const auto& item : node.items()) {
        bool known = item.key() == "comment";
        for (const char* key : kKeys)
            known = known || item.key() == key;
        if (!known) fail(path, "unknown key \"" + item.key() + "\"");
    }
    device.kind = BusDeviceKind::Smbus;
    SmbusConfig& smbus = device.smbus;
    if (!node.contains("address")) fail(path, "missing key \"address\"");
    const json& address = node["address"];
    // The range is tested at 64 bits, before the narrowing cast: 296 cast first would pass as 40.
    // Negative numbers and fractions are refused by the type test.
    if (!address.is_number_unsigned() || address.get<uint64_t>() > 127) {
        fail(path + ".address", "must be an address from 0 to 127");
    }
    device.address = static_cast<uint8_t>(address.get<uint64_t>());
    device.size = 256;
    if (node.contains("data")) {
        device.data = readBytes(node["data"], path + ".data");
        // SmbusDevice's constructor copies this data into a 256-byte array without checking its
        // length, so this limit must hold.
        if (device.data.size() > 256) fail(path + ".data", "is longer than the 256 registers");
    }
    if (node.contains("pec")) smbus.pec = readFlag(node["pec"], path + ".pec");
    if (node.contains("wrong_pec")) {
        smbus.wrongPec = readFlag(node["wrong_pec"], path + ".wrong_pec");
        if (smbus.wrongPec && !smbus.pec) fail(path + ".wrong_pec", "needs \"pec\": true");
    }
    for (const auto& [key, width] : {std::pair{"words", 2}, std::pair{"send_byte", 0}}) {
        if (!node.contains(key)) continue;
        for (uint8_t command : readBytes(node[key], path + "." + key)) {
            // Width 1 doubles as the mark for "not listed yet", which relies on the table still
            // holding its default. With "words": "06 06" the second 06 finds width 2 and fails; a
            // 06 in "send_byte" fails the same way, since "words" is handled first.
            if (smbus.width[command] != 1) {
                fail(path + "." + key, "command " + hexByte(command) + " is listed twice");
            }
            smbus.width[command] = static_cast<uint8_t>(width);
        }
    }
    if (node.contains("blocks")) {
        const json& blocks = node["blocks"];
        if (!blocks.is_object()) fail(path + ".blocks", "must be an object of command: hex bytes");
        for (const auto& item : blocks.items()) {
            const std::string at = path + ".blocks." + item.key();
            const uint8_t command = readCommand(item.key(), path + ".blocks");
            // The JSON keys "1f" and "0x1F" differ but name one command, so duplicates are looked
            // for after parsing.
            if (smbus.blocks.contains(command)) fail(at, "names a command already listed");
            // Works only because both lists were read into the width table before the blocks.
            if (smbus.width[command] != 1) fail(at, "is listed in \"words\" or \"send_byte\" too");
            Bytes bytes = readBytes(item.value(), at);
            if (bytes.size() > 255) fail(at, "is longer than a count byte can say (255)");
            smbus.blocks[command] = std::move(bytes);
        }
    }
    if (node.contains("process_call")) {
        const json& call = node["process_call"];
        const std::string name = call.is_string() ? call.get<std::string>() : "";
        if (name == "add") {
            smbus.processCall = ProcessCall::Add;
        } else if (name == "swap") {
            smbus.processCall = ProcessCall::Swap;
        } else {
            fail(path + ".process_call", "must be \"add\" or \"swap\"");
        }
    }
}

}  // namespace

std::optional<std::string> readSmbusDevice(const nlohmann::json& node, const std::string& path,
                                           BusDeviceConfig& device) {
    try {
        // Only SmbusError becomes a message; an exception of another type passes through to the
        // caller.
        read(node, path, device);
    } catch (const SmbusError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace vd2xx
