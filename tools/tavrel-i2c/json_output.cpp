/*
 * Turns each command's result into a JSON object and returns it as text. The json_ functions build
 * a value in memory and pass it to text(), the one place where it is serialised, so line layout
 * and the handling of bad UTF-8 are the same for all. Values that may be absent are written as
 * null, so a reader finds the same keys in every run.
 */
#include "json_output.h"

#include <nlohmann/json.hpp>

namespace tool {
namespace {

using nlohmann::json;

const char* width_name(Width width) {
    return width == Width::Word ? "w" : "b";
}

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
        // The flags appear raw and decoded: a value of 0x3 gives both "open" and "high_speed" as
        // true.
        list.push_back({{"index", channel.index},
                        {"type", info.Type},
                        {"serial", record_field(info.SerialNumber)},
                        {"description", record_field(info.Description)},
                        {"location", info.LocId},
                        {"id", info.ID},
                        {"flags", info.Flags},
                        {"open", (info.Flags & 0x1u) != 0},
                        {"high_speed", (info.Flags & 0x2u) != 0}});
    }
    // The nested braces matter: nlohmann-json reads a list of pairs that each begin with a string
    // as an object, not an array.
    return text({{"channels", list}});
}

std::string json_detect(const DetectResult& result) {
    return text({{"channel", result.channel},
                 {"first", result.first},
                 {"last", result.last},
                 {"probe", probe_name(result.mode)},
                 {"found", result.found}});
}

std::string json_register(const RegisterResult& result) {
    json object = {{"address", result.address}};
    // Both arms are wrapped in json because the conditional operator needs a common type.
    object["register"] = result.reg ? json(*result.reg) : json(nullptr);
    object["mode"] = width_name(result.width);
    object["value"] = result.value;
    return text(object);
}

std::string json_dump(const DumpResult& result) {
    json values = json::array();
    // A value's position is its register number, so a failed read must keep its place as null.
    for (const auto& value : result.values)
        values.push_back(value ? json(*value) : json(nullptr));
    return text(
        {{"address", result.address}, {"mode", width_name(result.width)}, {"values", values}});
}

std::string json_transfer(const std::vector<MessageSpec>& messages) {
    json list = json::array();
    for (const MessageSpec& message : messages) {
        // The length is taken from the data itself, so the two cannot disagree.
        list.push_back({{"address", message.address},
                        {"read", message.read},
                        {"length", message.data.size()},
                        {"data", message.data}});
    }
    return text({{"messages", list}});
}

std::string json_set_address(const SetAddressResult& result) {
    json object = {
        {"current", result.current}, {"new", result.next}, {"verified", result.verified}};
    // An empty failure text means there was none and becomes null.
    object["failure"] = result.failure.empty() ? json(nullptr) : json(result.failure);
    object["message"] = result.message;
    return text(object);
}

}  // namespace tool
