/*
 * Checks the carried channel and transaction entries of a state file against tables of rules, one
 * per key, before their values are used. checkCarriedState walks both sections and sends each
 * entry to checkRules, directly for a channel and by way of checkTransaction for a bus device,
 * whose kind selects a second table. fits tests a value and expected words the complaint. The
 * first problem found ends the check and comes back as text; no value is changed.
 */
#include "carried_state.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hex.h"

namespace vd2xx {
namespace {

enum class Type { Flag, Number, Hex, TargetState };

// One key that an entry must have and what its value may be. max counts for Number alone, so a
// Flag rule that needs the optional field set writes a 0 in its place.
struct Rule {
    const char* key;
    Type type;
    uint64_t max = 0;       // for numbers
    bool optional = false;  // a key that earlier versions did not write
};

constexpr uint64_t kAny32 = 0xFFFFFFFFu;

// The two optional keys may be absent, but once present they are held to their type and range like
// the others: a "waiting" of 5 is refused.
const std::vector<Rule> kChannelRules = {{"mpsse", Type::Flag},
                                         {"pending", Type::Hex},
                                         {"low_value", Type::Number, 255},
                                         {"low_direction", Type::Number, 255},
                                         {"high_value", Type::Number, 255},
                                         {"high_direction", Type::Number, 255},
                                         {"drive_zero_low", Type::Number, 255},
                                         {"drive_zero_high", Type::Number, 255},
                                         {"loopback", Type::Flag},
                                         {"divide_by_5", Type::Flag},
                                         {"three_phase", Type::Flag},
                                         {"divisor", Type::Number, 65535},
                                         {"adaptive", Type::Flag, 0, true},
                                         // What the engine waits for: 0 nothing, 1 and 2 pin 7
                                         // high and low, 3 and 4 pin 5 high and low.
                                         {"waiting", Type::Number, 4, true},
                                         {"scl", Type::Number, 1},
                                         {"sda", Type::Number, 1}};

// Every device with an address keeps its bit-level place in a transaction.
const std::vector<Rule> kTargetRules = {{"state", Type::TargetState}, {"bits", Type::Number, 8},
                                        {"shift", Type::Number, 255}, {"read", Type::Flag},
                                        {"addressed", Type::Flag},    {"pulls_sda", Type::Flag},
                                        {"acknowledge", Type::Flag}};

// For "memory", as for "data" in the next table, just the hex form is checked here. Whether the
// length suits the configured device is for the device's carryOver to decide.
const std::vector<Rule> kRegisterRules = {{"pointer", Type::Number, 255},
                                          {"expect_pointer", Type::Flag},
                                          {"written", Type::Number, kAny32},
                                          {"memory", Type::Hex}};
const std::vector<Rule> kEepromRules = {{"pointer", Type::Number, 65535},
                                        {"address_seen", Type::Number, 2},
                                        {"new_pointer", Type::Number, kAny32},
                                        {"data", Type::Hex}};
const std::vector<Rule> kSensorRules = {{"powered", Type::Flag},
                                        {"address", Type::Number, 127},
                                        {"command_mode", Type::Flag},
                                        {"response", Type::Number, 255},
                                        {"response_fresh", Type::Flag},
                                        {"written", Type::Hex},
                                        {"read_index", Type::Number, kAny32},
                                        {"measurement_ready", Type::Flag}};

std::string expected(const Rule& rule) {
    switch (rule.type) {
        case Type::Flag:
            return "true or false";
        case Type::Number:
            return "a number from 0 to " + std::to_string(rule.max);
        case Type::Hex:
            return "hex byte pairs";
        case Type::TargetState: {
            std::string names;
            for (const char* name : kTargetStates)
                names += std::string(names.empty() ? "" : ", ") + name;
            return "one of " + names;
        }
    }
    // None of the four types gets here; a new type needs its own case above, or its message would
    // end in "must be ".
    return "";
}

bool fits(const nlohmann::json& value, const Rule& rule) {
    switch (rule.type) {
        case Type::Flag:
            return value.is_boolean();
        case Type::Number:
            // The parser stores -1 as signed and 1.0 as a float, so both fail the first test. That
            // test also has to come before get, which would convert such a value instead of
            // refusing it.
            return value.is_number_unsigned() && value.get<uint64_t>() <= rule.max;
        case Type::Hex:
            return value.is_string() && parseHex(value.get<std::string>()).has_value();
        case Type::TargetState:
            // Comparing with a std::string compares the text, not the pointers, and case counts:
            // "Idle" does not fit.
            return value.is_string() && std::find(kTargetStates.begin(), kTargetStates.end(),
                                                  value.get<std::string>()) != kTargetStates.end();
    }
    return false;
}

// Goes through the table, not the entry, so keys that no rule names are ignored. The problem
// reported is the first in table order: for where "channels.A" and a divisor of 65536 it reads
// "channels.A.divisor must be a number from 0 to 65535".
std::optional<std::string> checkRules(const std::string& where, const nlohmann::json& entry,
                                      const std::vector<Rule>& rules) {
    for (const Rule& rule : rules) {
        // This test has to precede the lookup below: operator[] on a const json object requires
        // that the key exists.
        if (!entry.contains(rule.key)) {
            if (rule.optional) continue;
            return where + ": " + rule.key + " is missing";
        }
        if (!fits(entry[rule.key], rule)) {
            return where + "." + rule.key + " must be " + expected(rule);
        }
    }
    return std::nullopt;
}

// An entry must satisfy two tables, the one shared by all targets and the one of its kind. The
// kind is checked to be a string first, because get would throw on any other type.
std::optional<std::string> checkTransaction(const std::string& where, const nlohmann::json& entry) {
    if (!entry.contains("kind") || !entry["kind"].is_string()) {
        return where + ".kind must be register, eeprom or sensor";
    }
    const std::string kind = entry["kind"].get<std::string>();
    const std::vector<Rule>* own = kind == "register" ? &kRegisterRules
                                   : kind == "eeprom" ? &kEepromRules
                                   : kind == "sensor" ? &kSensorRules
                                                      : nullptr;
    if (own == nullptr) return where + ".kind must be register, eeprom or sensor";
    if (auto problem = checkRules(where, entry, kTargetRules)) return problem;
    return checkRules(where, entry, *own);
}

}  // namespace

std::optional<std::string> checkCarriedState(const nlohmann::json& data) {
    for (const char* section : {"channels", "transactions"}) {
        // A section that is absent is no problem. contains is also false when data is not an
        // object, so such data passes with nothing checked.
        if (!data.contains(section)) continue;
        if (!data[section].is_object()) return std::string(section) + " must be an object";
        for (const auto& item : data[section].items()) {
            const std::string where = std::string(section) + "." + item.key();
            if (!item.value().is_object()) return where + " must be an object";
            // The string_view makes this a comparison of characters; two plain const char pointers
            // would be compared by address.
            auto problem = std::string_view(section) == "channels"
                               ? checkRules(where, item.value(), kChannelRules)
                               : checkTransaction(where, item.value());
            if (problem) return problem;
        }
    }
    return std::nullopt;
}

}  // namespace vd2xx
