// Scenario text, snapshot, call log and transcript of the virtual adapter,
// reached through its control interface (vd2xx_control.h).
#include "transfer_adapter.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "vd2xx_control.h"

namespace transfer_fuzz {
namespace {

// For faults of the target itself or of the adapter's answers: the abort makes the fuzzer stop and
// report the input, and callers need no path for going on afterwards.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "transfer target: %s\n", what.c_str());
    std::abort();
}

// Two lowercase digits for each byte, high half first, the form that bytesOf reads back: 0x3c
// gives "3c".
std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes 0-9 and lowercase a-f only and checks nothing: 'c' gives 99 - 97 + 10 = 12.
uint8_t nibble(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

// Empty text gives no bytes, and an odd last digit is dropped by the division.
Bytes bytesOf(std::string_view hex) {
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

// The value of a member of a call-log line, which the adapter writes with
// no spaces: a number or a string's text (empty when the line has none).
std::string_view member(std::string_view line, std::string_view key) {
    // The quotes and the colon belong to the search, so a key does not match inside a longer one.
    // In {"seq":12,"call":"FT_Read"} the key seq gives 12 and call gives FT_Read.
    const std::string quoted = "\"" + std::string(key) + "\":";
    const size_t at = line.find(quoted);
    if (at == std::string_view::npos) return {};
    size_t begin = at + quoted.size();
    const bool text = begin < line.size() && line[begin] == '"';
    if (text) ++begin;
    const size_t end = line.find_first_of(text ? "\"" : ",}", begin);
    return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Expects decimal digits only; empty text, as from a missing member, gives 0.
uint64_t number(std::string_view text) {
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

// The initial memories: distinct patterns, so that a byte read from the wrong
// place shows.
Bytes initialMemory(uint32_t size, uint32_t seed) {
    // Within 256 bytes the factor 7, being odd, repeats no value; i >> 8 shifts each following
    // block by one, so with seed 3 byte 0 is 3 and byte 256 is 4 (1792 + 3 + 1, modulo 256).
    Bytes out(size);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return out;
}

// Sequence number of the last call-log line read, kept between calls of takeLogs to detect gaps.
uint64_t lastSeq = 0;

}  // namespace

// The order of the bus entries matters: snapshot reads the devices back by position.
void loadScenario(const Chip& chip, const std::vector<FaultRule>& rules) {
    std::ostringstream s;
    // Type 4 is a full-speed chip: no high-speed flag.
    s << R"({"check_timing": true, "devices": [{"type": )" << chip.type << R"(, "flags": )"
      << (chip.type == 4 ? 0 : 2) << R"(, "bus": [)"
      << R"({"kind": "register", "address": )" << kAddresses[kRegisterA] << R"(, "size": )"
      << kRegisterASize << R"(, "data": ")" << hexOf(initialMemory(kRegisterASize, 3)) << R"("},)"
      << R"({"kind": "register", "address": )" << kAddresses[kRegisterB] << R"(, "size": )"
      << kRegisterBSize << R"(, "nack_byte": )" << kRegisterBNackByte << R"(, "data": ")"
      << hexOf(initialMemory(kRegisterBSize, 101)) << R"("},)"
      << R"({"kind": "eeprom", "address": )" << kAddresses[kEeprom] << R"(, "size": )"
      << kEepromSize << R"(, "page": )" << kEepromPage
      << R"(, "address_bytes": 2, "write_cycle_ms": 0, "data": ")"
      << hexOf(initialMemory(kEepromSize, 59)) << R"("}]}], "faults": [)";
    // The effect goes in unquoted, as further members of the rule's object, so it must be valid
    // JSON without braces.
    for (size_t i = 0; i < rules.size(); ++i) {
        s << (i == 0 ? "" : ", ") << R"({"call": ")" << rules[i].call << R"(", "nth": )"
          << rules[i].nth << ", " << rules[i].effect << "}";
    }
    s << "]}";
    loadScenarioText(s.str());
}

void loadScenarioText(const std::string& scenario) {
    if (vd2xx_load_scenario(scenario.c_str()) != 0)
        broken(std::string("the adapter refused the scenario: ") + vd2xx_last_error());
    // A new scenario numbers its calls from 1 again, which takeLogs checks.
    lastSeq = 0;
}

// Members are read with at() and get(), which throw on a missing member or a wrong type, so a
// changed state format cannot pass as default values.
Snapshot snapshot() {
    const auto state = nlohmann::json::parse(vd2xx_state());
    const auto& device = state.at("devices").at(0);
    Snapshot out;
    const auto& bus = device.at("bus");
    out.sclHigh = bus.at("scl").get<int>() == 1;
    out.sdaHigh = bus.at("sda").get<int>() == 1;
    out.queuesEmpty = device.at("rx_queue").get<std::string>().empty() &&
                      device.at("chip_buffer").get<std::string>().empty();
    for (uint32_t d = 0; d < kDevices; ++d) {
        const auto& node = bus.at("devices").at(d);
        out.devices.push_back(
            {bytesOf(node.at("memory").get<std::string>()), node.at("pointer").get<uint32_t>()});
    }
    return out;
}

// Adds to what calls and events already hold, so a caller that wants one step's figures passes
// fresh objects.
void takeLogs(Calls* calls, Events* events) {
    std::istringstream log(vd2xx_call_log());
    std::string line;
    while (std::getline(log, line)) {
        if (line.empty()) continue;
        const uint64_t seq = number(member(line, "seq"));
        // The in-memory log keeps the latest 1 MiB: a step must fit, or its
        // counts are wrong.
        if (seq != lastSeq + 1) broken("the call log lost lines: a step made too many calls");
        lastSeq = seq;
        const std::string name(member(line, "call"));
        ++calls->counts[name];
        // The status follows the arguments and the data: the last one in the line.
        const size_t status = line.rfind("\"status\":");
        if (status == std::string::npos) broken("a call-log line without a status: " + line);
        // Searching from the last status on keeps an earlier member of the same name from being
        // taken.
        if (number(member(std::string_view(line).substr(status), "status")) != 0) {
            calls->anyFailed = true;
        } else if (name == "FT_Read") {
            // A successful read without data still adds an empty reply, so replies keep one entry
            // for each such read.
            calls->replies.push_back(bytesOf(member(line, "data")));
        }
    }
    std::istringstream transcript(vd2xx_transcript());
    while (std::getline(transcript, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string event = line.substr(space + 1);
        // Text up to the first space is already cut off, so the kind of event is judged by how the
        // rest begins.
        if (event.rfind("warning ", 0) == 0) {
            events->warnings.push_back(event);
        } else if (event.rfind("note ", 0) != 0 && event.rfind("upper", 0) != 0) {
            events->lastBusEvent = event;
        }
    }
    // Cleared only after both texts are read. The numbering runs on across the clearing, so
    // lastSeq stays as it is.
    vd2xx_clear_logs();
}

void injectReply(const Bytes& bytes) {
    if (bytes.empty()) return;
    if (vd2xx_inject_rx(0, bytes.data(), static_cast<unsigned>(bytes.size())) != 0)
        broken("the adapter refused an injection");
}

}  // namespace transfer_fuzz
