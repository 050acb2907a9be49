// What the chip and its bus devices keep from one process to the next, as
// the state file (VD2XX_STATE) holds it: under "channels" each channel's
// MPSSE engine (mode, a command still waiting for parameters, pins, clock
// settings) and its bus lines, keyed by the channel's serial number; under
// "transactions" each bus device's place in its transaction and its own
// state, keyed like the other device entries (serial/busN). The names of a
// target's transaction states and the check of both keys live here.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vd2xx {

// In the order of I2cTarget's states.
inline constexpr std::array<const char*, 8> kTargetStates = {
    "idle", "address", "address_ack", "writing", "write_ack", "reading", "read_ack", "ignoring"};

// What is wrong with the "channels" and "transactions" entries of a state
// file, naming the entry and the key; nothing when they are usable.
std::optional<std::string> checkCarriedState(const nlohmann::json& data);

}  // namespace vd2xx
