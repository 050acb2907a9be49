// The scenario's keys of an SMBus device ("kind": "smbus"), parsed and
// checked apart from the other kinds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd2xx {

struct BusDeviceConfig;

// What the device's process call computes from the word written.
enum class ProcessCall { Add, Swap };

struct SmbusConfig {
    static std::array<uint8_t, 256> filled(uint8_t value) {
        std::array<uint8_t, 256> all{};
        all.fill(value);
        return all;
    }

    bool pec = false;       // checks the PEC of writes, sends one after a read's data
    bool wrongPec = false;  // the PEC it sends has every bit flipped
    // The data of each register command with PEC on: what a write carries
    // before its PEC and what a read sends before its PEC. 1 (a byte) unless
    // the command is listed as a word (2) or as one written alone by send
    // byte (0); with PEC off a write stores any number of bytes.
    std::array<uint8_t, 256> width = filled(1);
    // Block commands and their initial contents (0 to 255 bytes each).
    std::map<uint8_t, std::vector<uint8_t>> blocks;
    ProcessCall processCall = ProcessCall::Add;
};

// Reads an "smbus" entry of a bus into `device`; the message names the key
// and the problem when the entry is not valid.
std::optional<std::string> readSmbusDevice(const nlohmann::json& node, const std::string& path,
                                           BusDeviceConfig& device);

}  // namespace vd2xx
