/*
 * Keeps one JSON document in memory and mirrors it to a file when a path is set. parseState checks
 * a text before load accepts it, which lets the getters read addresses and hex memory without
 * testing types again. load comes first, since it sets the path that save writes to; the store
 * methods change the document and then hand it to save. Errors come back as texts, and from load
 * and the store methods std::nullopt means success.
 */
#include "nv_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bounded_file.h"
#include "carried_state.h"

namespace vd2xx {
namespace {

// What is wrong with the EEPROM contents of a state file, if anything.
std::optional<std::string> checkMemories(const nlohmann::json& data) {
    if (!data.contains("eeproms")) return std::nullopt;
    if (!data["eeproms"].is_object()) return std::string("eeproms must be an object");
    for (const auto& item : data["eeproms"].items()) {
        const auto& entry = item.value();
        // The tests run left to right, so each access is made only once the type before it is
        // known. The memory's size is not compared with a device here, only its hex form is
        // checked.
        if (!entry.is_object() || !entry.contains("memory") || !entry["memory"].is_string() ||
            !parseHex(entry["memory"].get<std::string>())) {
            return "eeproms." + item.key() + ".memory must be the memory as hex byte pairs";
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<nlohmann::json, std::string> parseState(std::string_view text) {
    nlohmann::json data;
    try {
        data = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        return std::string("not valid JSON: ") + e.what();
    } catch (const nlohmann::json::exception& e) {
        // A number beyond the range of a double (1e400) is out_of_range.
        return std::string("not usable JSON: ") + e.what();
    }
    // contains() stands before operator[] because on a non-const object operator[] would add the
    // missing key as null.
    const bool valid =
        data.is_object() && (!data.contains("sensors") || data["sensors"].is_object());
    if (!valid) return std::string("not a state file (expected {\"sensors\": {...}})");
    if (data.contains("sensors")) {
        for (const auto& item : data["sensors"].items()) {
            const auto& entry = item.value();
            // Only non-negative integers count as unsigned, so -1 and 49.5 fail before the range
            // test. storedAddress relies on the limit of 127 when it narrows to uint8_t.
            if (!entry.is_object() || !entry.contains("address") ||
                !entry["address"].is_number_unsigned() || entry["address"].get<uint64_t>() > 127) {
                return "sensors." + item.key() + ".address must be an address from 0 to 127";
            }
        }
    }
    if (auto problem = checkMemories(data)) return *problem;
    if (auto problem = checkCarriedState(data)) return *problem;
    return data;
}

std::optional<std::string> NvStore::load(const std::string& path) {
    path_ = path;
    // The old document goes before the file is read, so after a missing file or an error the state
    // is empty.
    data_ = nlohmann::json::object();
    if (path.empty()) return std::nullopt;
    const std::string name = "VD2XX_STATE file '" + path + "': ";
    auto text = readBoundedFile(path);
    if (auto* problem = std::get_if<FileProblem>(&text)) {
        if (problem->missing) return std::nullopt;  // no state stored yet
        return name + problem->text;
    }
    auto parsed = parseState(std::get<std::string>(text));
    if (auto* error = std::get_if<std::string>(&parsed)) return name + *error;
    data_ = std::get<nlohmann::json>(std::move(parsed));
    return std::nullopt;
}

std::optional<uint8_t> NvStore::storedAddress(const std::string& key) const {
    // operator[] on a const document must not be given a missing key, hence both contains() tests.
    if (!data_.contains("sensors") || !data_["sensors"].contains(key)) return std::nullopt;
    return static_cast<uint8_t>(data_["sensors"][key]["address"].get<unsigned>());
}

std::optional<std::string> NvStore::storeAddress(const std::string& key, uint8_t address) {
    // operator[] creates the levels still missing, so a first address needs no setup. The document
    // keeps the new value even when save reports an error.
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

// The pointer leads into data_: load invalidates it, and storeCarried may overwrite the entry
// behind it.
const nlohmann::json* NvStore::carried(const char* section, const std::string& key) const {
    if (!data_.contains(section) || !data_[section].contains(key)) return nullptr;
    return &data_[section][key];
}

std::optional<std::string> NvStore::storeCarried(const nlohmann::json& channels,
                                                 const nlohmann::json& transactions) {
    if (path_.empty()) return std::nullopt;
    bool changed = false;
    for (const auto& [section, entries] :
         {std::pair{"channels", &channels}, std::pair{"transactions", &transactions}}) {
        for (const auto& item : entries->items()) {
            nlohmann::json& slot = data_[section][item.key()];
            // A new key's slot starts as null and so differs from any non-null entry. Equal
            // entries are skipped, and a call that changes nothing causes no write.
            if (slot == item.value()) continue;
            slot = item.value();
            changed = true;
        }
    }
    return changed ? save() : std::nullopt;
}

std::optional<std::string> NvStore::save() {
    if (path_.empty()) return std::nullopt;
    // Written to a neighbour first and renamed over the file, so that a
    // reader never sees half a file.
    const std::string temporary = path_ + ".tmp";
    {
        // The inner block ends the stream's life, so the temporary file is closed before it is
        // renamed.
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
