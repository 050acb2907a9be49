/*
 * Drives the virtual adapter from tests by calling its exported C functions, each looked up by
 * name at the moment of use. Scenarios and received bytes go in as JSON text or raw buffers; the
 * call log, transcript and state come back as text, which is parsed or split here. Nothing is
 * cached on this side, so every query reflects the adapter at that moment.
 */
#include "adapter_control.h"

#include <sstream>
#include <stdexcept>

#include "infra.h"
#include "observer_text.h"

namespace adapter {
namespace {

// Function must match the export's real signature, since the cast checks nothing. A missing export
// throws, so callers can call the result without a null test.
template <typename Function>
Function entry(const char* name) {
    void* address = Infra_FindDriverEntry(hdll_d2xx, name);
    if (address == nullptr) throw std::runtime_error(std::string("adapter lacks ") + name);
    return reinterpret_cast<Function>(address);
}

using TextFn = const char* (*)();
using VoidFn = void (*)();

}  // namespace

void load(const std::string& scenarioJson) {
    auto loadScenario = entry<int (*)(const char*)>("vd2xx_load_scenario");
    if (loadScenario(scenarioJson.c_str()) != 0) {
        // FAIL returns from load() only; the calling test runs on unless it checks for a fatal
        // failure.
        FAIL() << "adapter refused the scenario: " << entry<TextFn>("vd2xx_last_error")();
    }
}

void reset() {
    entry<VoidFn>("vd2xx_reset")();
}

void clearLogs() {
    entry<VoidFn>("vd2xx_clear_logs")();
}

std::vector<nlohmann::json> calls() {
    std::vector<nlohmann::json> out;
    for (const auto& line : observer_text::lines(entry<TextFn>("vd2xx_call_log")())) {
        out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

std::vector<nlohmann::json> calls(const std::string& entryPoint) {
    std::vector<nlohmann::json> out;
    for (auto& call : calls()) {
        // at() throws when a log object has no "call" member, rather than skipping it.
        if (call.at("call") == entryPoint) out.push_back(call);
    }
    return out;
}

std::vector<Bytes> writes() {
    std::vector<Bytes> out;
    for (const auto& call : calls("FT_Write"))
        out.push_back(unhex(call.at("data")));
    return out;
}

std::vector<std::string> events() {
    return observer_text::events(entry<TextFn>("vd2xx_transcript")());
}

std::vector<std::string> busEvents() {
    return observer_text::busEvents(events());
}

std::vector<std::string> warnings() {
    return observer_text::warnings(events());
}

nlohmann::json state() {
    return nlohmann::json::parse(entry<TextFn>("vd2xx_state")());
}

void injectRx(unsigned device, const Bytes& bytes) {
    auto inject = entry<int (*)(unsigned, const unsigned char*, unsigned)>("vd2xx_inject_rx");
    ASSERT_EQ(inject(device, bytes.data(), static_cast<unsigned>(bytes.size())), 0);
}

void replug(unsigned position) {
    auto plugIn = entry<int (*)(unsigned)>("vd2xx_replug");
    ASSERT_EQ(plugIn(position), 0) << entry<TextFn>("vd2xx_last_error")();
}

// extraJson holds bare members for the top-level object, without braces or a leading comma: "a": 1
// yields {"devices": [...], "a": 1}.
std::string oneDevice(uint32_t type, const std::string& busJson, const std::string& extraJson) {
    std::ostringstream s;
    // Type 4 is a full-speed chip; the others are high-speed.
    s << R"({"devices": [{"type": )" << type << R"(, "locid": 17, "flags": )" << (type == 4 ? 0 : 2)
      << R"(, "id": 264, "serial": "VA000001", )"
      << R"("description": "Virtual MPSSE channel", "bus": )" << busJson << "}]"
      << (extraJson.empty() ? "" : ", ") << extraJson << "}";
    return s.str();
}

}  // namespace adapter
