#include "json_output.h"

#include <nlohmann/json.hpp>

#include "modes.h"

namespace tool {
namespace {

using nlohmann::json;

const char* probe_name(ProbeMode mode) {
    switch (mode) {
        case ProbeMode::Quick:
            return "quick";
        case ProbeMode::Read:
            return "read";
        // Auto leaves the switch to share the final return, which also gives the function a result
        // for a value outside the enumeration.
        case ProbeMode::Auto:
            break;
    }
    return "auto";
}

std::string mode_name(Mode mode, bool pec) {
    if (mode == Mode::ReceiveByte) return "";
    return std::string(1, mode_letter(mode)) + (pec ? "p" : "");
}

// The indent of -1 keeps the object on a single line, and the added newline ends it.
std::string text(const json& value) {
    // Driver strings are not always UTF-8: replace what is not, rather than throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

bool json_available() {
    return true;
}

std::string json_channels(const std::vector<ChannelRecord>& channels) {
    json list = json::array();
    for (const ChannelRecord& channel : channels) {
        const ChannelInfo& info = channel.info;
        list.push_back({{"index", channel.index},
                        {"bus", channel.bus ? json(*channel.bus) : json(nullptr)},
                        {"type", info.Type},
                        {"serial", record_field(info.SerialNumber)},
                        {"description", record_field(info.Description)},
                        {"location", info.LocId},
                        {"id", info.ID},
                        {"flags", info.Flags},
                        {"open", (info.Flags & 0x1u) != 0},
                        {"daemon", channel.held},
                        {"high_speed", (info.Flags & 0x2u) != 0}});
    }
    return text({{"channels", list}});
}

std::string json_buses(const std::vector<BusRecord>& buses) {
    json list = json::array();
    for (const BusRecord& bus : buses)
        list.push_back({{"bus", bus.bus}, {"name", bus.serial}});
    return text({{"buses", list}});
}

std::string json_detect(const DetectResult& result) {
    return text({{"bus", result.bus},
                 {"first", result.first},
                 {"last", result.last},
                 {"probe", probe_name(result.mode)},
                 {"found", result.found}});
}

std::string json_functionalities(uint32_t bus,
                                 const std::vector<std::pair<std::string, bool>>& list) {
    json object = json::object();
    for (const auto& [name, supported] : list)
        object[name] = supported;
    return text({{"bus", bus}, {"functionalities", object}});
}

std::string json_register(const RegisterResult& result) {
    json object = {{"bus", result.bus}, {"address", result.address}};
    object["register"] = result.reg ? json(*result.reg) : json(nullptr);
    object["mode"] =
        result.mode == Mode::ReceiveByte ? json(nullptr) : json(mode_name(result.mode, result.pec));
    if (result.block) {
        object["data"] = result.bytes;
    } else {
        object["value"] = result.value;
    }
    if (result.readBack) object["read_back"] = *result.readBack;
    return text(object);
}

std::string json_dump(const DumpResult& result) {
    json values = json::array();
    for (const auto& value : result.values)
        values.push_back(value ? json(*value) : json(nullptr));
    return text({{"bus", result.bus},
                 {"address", result.address},
                 {"mode", mode_name(result.mode, result.pec)},
                 {"first", result.first},
                 {"last", result.last},
                 {"values", values}});
}

std::string json_transfer(uint32_t bus, const std::vector<MessageSpec>& messages) {
    json list = json::array();
    for (const MessageSpec& message : messages) {
        list.push_back({{"address", message.address},
                        {"read", message.read},
                        {"length", message.data.size()},
                        {"data", message.data}});
    }
    return text({{"bus", bus}, {"messages", list}});
}

std::string json_set_address(const SetAddressResult& result) {
    json object = {
        {"current", result.current}, {"new", result.next}, {"verified", result.verified}};
    // An empty failure text means there was none and becomes null.
    object["failure"] = result.failure.empty() ? json(nullptr) : json(result.failure);
    object["message"] = result.message;
    return text(object);
}

std::string json_failure(const char* command, const std::string& message,
                         const std::string& status) {
    json error = {{"command", command}, {"message", message}};
    error["status"] = status.empty() ? json(nullptr) : json(status);
    return text({{"error", error}});
}

}  // namespace tool
