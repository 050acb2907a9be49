// What the chip and the devices keep across processes: a JSON file (named by
// VD2XX_STATE) holding each sensor's stored address and each EEPROM's
// contents, rewritten whenever a sensor stores a new address or an EEPROM
// ends a write, and each channel's engine and bus with each device's place
// in its transaction (carried_state.h), rewritten after every driver call
// that changed them. It is read when a scenario is installed. Without a path
// the state lives only in memory.
//
//   {"sensors": {"VA000001/bus0": {"address": 49}},
//    "eeproms": {"VA000001/bus1": {"memory": "<hex>"}},
//    "channels": {"VA000001": {...}}, "transactions": {"VA000001/bus0": {...}}}
//
// A device's key is its channel's serial number and its position on the bus.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hex.h"

namespace vd2xx {

// The state file's content checked: the JSON document, or what is wrong.
std::variant<nlohmann::json, std::string> parseState(std::string_view text);

class NvStore {
  public:
    // Reads the file at `path` ("" for memory only). A missing file is an
    // empty state; returns an error text naming the file when it exists but
    // cannot be read (a FIFO, a device, a file over 16 MiB) or is not a
    // state file.
    std::optional<std::string> load(const std::string& path);

    std::optional<uint8_t> storedAddress(const std::string& key) const;
    // Records the address and rewrites the file; returns an error text when
    // the file cannot be written.
    std::optional<std::string> storeAddress(const std::string& key, uint8_t address);

    std::optional<Bytes> storedMemory(const std::string& key) const;
    std::optional<std::string> storeMemory(const std::string& key, const Bytes& memory);

    // Whether the state outlives the process (a file is named).
    bool persistent() const { return !path_.empty(); }
    // The entry under "channels" (a serial) or "transactions" (a device
    // key), checked at load; null when there is none.
    const nlohmann::json* carried(const char* section, const std::string& key) const;
    // Records the entries (serial -> channel, device key -> transaction) and
    // rewrites the file if any changed; entries of other keys stay.
    std::optional<std::string> storeCarried(const nlohmann::json& channels,
                                            const nlohmann::json& transactions);

  private:
    std::optional<std::string> save();

    std::string path_;
    nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace vd2xx
