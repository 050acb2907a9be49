// The --json results, one object per run on one line. Built only where
// nlohmann-json is found (json_unavailable.cpp stands in elsewhere).
#pragma once

#include <string>
#include <vector>

#include "request.h"
#include "results.h"

namespace tool {

bool json_available();

std::string json_channels(const std::vector<ChannelRecord>& channels);
std::string json_detect(const DetectResult& result);
std::string json_functionalities(uint32_t bus,
                                 const std::vector<std::pair<std::string, bool>>& list);
std::string json_register(const RegisterResult& result);
std::string json_dump(const DumpResult& result);
std::string json_transfer(uint32_t bus, const std::vector<MessageSpec>& messages);
std::string json_set_address(const SetAddressResult& result);
std::string json_buses(const std::vector<BusRecord>& buses);
// {"error": {"command": ..., "message": ..., "status": name or null}}.
std::string json_failure(const char* command, const std::string& message,
                         const std::string& status);

}  // namespace tool
