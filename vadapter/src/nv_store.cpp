#include "nv_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vd2xx {
namespace {

// What is wrong with the EEPROM contents of a state file, if anything.
std::optional<std::string> checkMemories(const nlohmann::json& data) {
    if (!data.contains("eeproms")) return std::nullopt;
    if (!data["eeproms"].is_object()) return std::string("eeproms must be an object");
    for (const auto& item : data["eeproms"].items()) {
        const auto& entry = item.value();
        if (!entry.is_object() || !entry.contains("memory") || !entry["memory"].is_string() ||
            !parseHex(entry["memory"].get<std::string>())) {
            return "eeproms." + item.key() + ".memory must be the memory as hex byte pairs";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> NvStore::load(const std::string& path) {
    path_ = path;
    data_ = nlohmann::json::object();
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "VD2XX_STATE file '" + path + "': cannot be read";
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json data;
    try {
        data = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
        return "VD2XX_STATE file '" + path + "': not valid JSON: " + e.what();
    }
    const bool valid =
        data.is_object() && (!data.contains("sensors") || data["sensors"].is_object());
    if (!valid)
        return "VD2XX_STATE file '" + path + "': not a state file (expected {\"sensors\": {...}})";
    if (data.contains("sensors")) {
        for (const auto& item : data["sensors"].items()) {
            const auto& entry = item.value();
            if (!entry.is_object() || !entry.contains("address") ||
                !entry["address"].is_number_unsigned() || entry["address"].get<uint64_t>() > 127) {
                return "VD2XX_STATE file '" + path + "': sensors." + item.key() +
                       ".address must be an address from 0 to 127";
            }
        }
    }
    if (auto problem = checkMemories(data)) return "VD2XX_STATE file '" + path + "': " + *problem;
    data_ = data;
    return std::nullopt;
}

std::optional<uint8_t> NvStore::storedAddress(const std::string& key) const {
    if (!data_.contains("sensors") || !data_["sensors"].contains(key)) return std::nullopt;
    return static_cast<uint8_t>(data_["sensors"][key]["address"].get<unsigned>());
}

std::optional<std::string> NvStore::storeAddress(const std::string& key, uint8_t address) {
    data_["sensors"][key]["address"] = address;
    return save();
}

std::optional<Bytes> NvStore::storedMemory(const std::string& key) const {
    if (!data_.contains("eeproms") || !data_["eeproms"].contains(key)) return std::nullopt;
    return parseHex(data_["eeproms"][key]["memory"].get<std::string>());
}

std::optional<std::string> NvStore::storeMemory(const std::string& key, const Bytes& memory) {
    data_["eeproms"][key]["memory"] = toHex(memory);
    return save();
}

std::optional<std::string> NvStore::save() {
    if (path_.empty()) return std::nullopt;
    // Written to a neighbour first and renamed over the file, so that a
    // reader never sees half a file.
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << data_.dump(2) << '\n';
        if (!out) return "VD2XX_STATE file '" + path_ + "': cannot be written";
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path_, ec);
    if (ec) return "VD2XX_STATE file '" + path_ + "': cannot be replaced: " + ec.message();
    return std::nullopt;
}

}  // namespace vd2xx
