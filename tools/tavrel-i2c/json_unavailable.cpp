// A build without nlohmann-json: --json is refused on the command line, so
// these are never called.
#include "json_output.h"

namespace tool {

bool json_available() {
    return false;
}

std::string json_channels(const std::vector<ChannelRecord>&) {
    return "";
}
std::string json_buses(const std::vector<BusRecord>&) {
    return "";
}
std::string json_detect(const DetectResult&) {
    return "";
}
std::string json_functionalities(uint32_t, const std::vector<std::pair<std::string, bool>>&) {
    return "";
}
std::string json_register(const RegisterResult&) {
    return "";
}
std::string json_dump(const DumpResult&) {
    return "";
}
std::string json_transfer(uint32_t, const std::vector<MessageSpec>&) {
    return "";
}
std::string json_set_address(const SetAddressResult&) {
    return "";
}
std::string json_failure(const char*, const std::string&, const std::string&) {
    return "";
}

}  // namespace tool
