/*
 * Turns a scenario's JSON text into checked configuration structures, or into a text that says
 * which key is wrong. parseScenario parses the text and hands the root to readScenario, which
 * works down through devices, their bus devices, faults and injections. Each reader is given the
 * path of its node, and the first problem throws a ScenarioError with that path, which
 * parseScenario catches and returns. Devices are read before faults and injections, because those
 * refer to devices by index. Defaults come from the configuration types, except where a reader
 * derives them from other keys.
 */
#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vd2xx {
namespace {

using nlohmann::json;

// A problem found while reading the scenario; `what()` names the key.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being [[noreturn]], this lets callers go on as if the check had passed, and lets a function such
// as readMisbehaviour end on it without a return value.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw ScenarioError(path + ": " + problem);
}

void requireObject(const json& node, const std::string& path) {
    if (!node.is_object()) fail(path, "must be an object");
}

// Every key must be one that the format knows: a misspelt key is an error,
// never silently ignored. "comment" is allowed anywhere.
void checkKeys(const json& node, const std::string& path, std::initializer_list<const char*> keys) {
    // Callers make sure that the node is an object first; otherwise items() would walk array
    // elements as if their indexes were keys.
    for (const auto& item : node.items()) {
        if (item.key() == "comment") continue;
        bool known = false;
        for (const char* key : keys)
            known = known || item.key() == key;
        if (!known) fail(path, "unknown key \"" + item.key() + "\"");
    }
}

// The caller's `max` is also what makes its later cast to a narrower type lossless, so it must not
// exceed what the target field holds.
uint64_t readUnsigned(const json& node, const std::string& path, uint64_t max) {
    // Parsed non-negative integers are unsigned numbers; negatives and
    // fractions are not.
    if (!node.is_number_unsigned()) fail(path, "must be a non-negative integer");
    const uint64_t value = node.get<uint64_t>();
    if (value > max) fail(path, "must be at most " + std::to_string(max));
    return value;
}

// An absent key leaves `out` as it was, so the caller sets the default beforehand. A key that is
// required has to be tested for separately, since its absence is no error here.
template <typename T>
void readOptional(const json& parent, const char* key, const std::string& path, uint64_t max,
                  T& out) {
    if (parent.contains(key))
        out = static_cast<T>(readUnsigned(parent[key], path + "." + key, max));
}

std::string readText(const json& node, const std::string& path, size_t maxLength) {
    if (!node.is_string()) fail(path, "must be a string");
    std::string text = node.get<std::string>();
    // size() counts bytes, so a character outside ASCII uses up more than one of the allowed
    // length.
    if (text.size() > maxLength) {
        fail(path, "is longer than " + std::to_string(maxLength) + " characters");
    }
    return text;
}

bool readBool(const json& node, const std::string& path) {
    if (!node.is_boolean()) fail(path, "must be true or false");
    return node.get<bool>();
}

Bytes readHex(const json& node, const std::string& path) {
    if (!node.is_string()) fail(path, "must be a string of hex byte pairs");
    auto bytes = parseHex(node.get<std::string>());
    // parseHex returns no value for malformed text; fail throws then, so the dereference below has
    // a value to read.
    if (!bytes) fail(path, "must be hex byte pairs, optionally separated by spaces");
    return *bytes;
}

// A virtual vendor id of 0 and the product id 0x100 plus the type code.
uint32_t defaultId(uint32_t type) {
    // Type 8 gives 0x108. A type above 0xFF adds nothing and gives 0x100, so the result stays
    // within 0x100 to 0x1FF.
    return 0x100 + (type <= 0xFF ? type : 0);
}

// Decides only the default of a device's flags; a "flags" key in the scenario replaces the result.
bool isHighSpeedType(uint32_t type) {
    return type == 6 || type == 7 || type == 8;
}

Misbehaviour readMisbehaviour(const json& node, const std::string& path) {
    if (!node.is_string()) fail(path, "must be a string");
    const std::string name = node.get<std::string>();
    if (name == "none") return Misbehaviour::None;
    if (name == "stale") return Misbehaviour::Stale;
    if (name == "refuse") return Misbehaviour::Refuse;
    if (name == "short_window") return Misbehaviour::ShortWindow;
    if (name == "absent") return Misbehaviour::Absent;
    fail(path, "unknown misbehaviour \"" + name +
                   "\" (expected none, stale, refuse, short_window or absent)");
}

// A number of milliseconds from 0 to `max`, fractions allowed.
Time readMilliseconds(const json& node, const std::string& path, double max) {
    // is_number() is tested first because get<double>() throws on text or an object, which would
    // lose the message that names the key.
    if (!node.is_number() || node.get<double>() < 0 || node.get<double>() > max) {
        char range[64];
        std::snprintf(range, sizeof range, "must be a number of milliseconds from 0 to %g", max);
        fail(path, range);
    }
    // Rounding comes after the scaling, so a fraction of a millisecond survives as modeled time
    // units: 0.5 becomes half of kUnitsPerMillisecond.
    return static_cast<Time>(
        std::llround(node.get<double>() * static_cast<double>(kUnitsPerMillisecond)));
}

// Expects readDeviceTiming to have removed the timing keys from the node, since checkKeys would
// reject them here. The checks follow an order: the size must be settled before the page, the
// address bytes and the data can be measured against it.
void readEeprom(const json& node, const std::string& path, BusDeviceConfig& device) {
    checkKeys(node, path,
              {"kind", "address", "size", "page", "address_bytes", "write_cycle_ms", "data"});
    device.kind = BusDeviceKind::Eeprom;
    // Set before the optional key is read, so that an EEPROM without "address" gets 0x50 and not
    // the default that BusDeviceConfig holds for a sensor.
    device.address = 0x50;
    readOptional(node, "address", path, 127, device.address);
    if (device.address < 0x50 || device.address > 0x57) {
        fail(path + ".address", "must be from 80 to 87 (0x50 to 0x57)");
    }
    readOptional(node, "size", path, 65536, device.size);
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 256 & 255 is 0,
    // while 384 & 383 is 256 and is refused. Zero would pass that test and is caught separately.
    if (device.size == 0 || (device.size & (device.size - 1)) != 0) {
        fail(path + ".size", "must be a power of two up to 65536");
    }
    readOptional(node, "page", path, 128, device.pageSize);
    // With readOptional's limit of 128 above and the lower bound of 8 here, the power-of-two test
    // leaves just the five sizes named in the message.
    if (device.pageSize < 8 || (device.pageSize & (device.pageSize - 1)) != 0) {
        fail(path + ".page", "must be 8, 16, 32, 64 or 128");
    }
    // This also holds for the default page size, so a very small memory may need its own "page"
    // key.
    if (device.pageSize > device.size) fail(path + ".page", "is larger than the memory");
    // The default follows the size: 256 bytes get one address byte, 512 get two. An explicit key
    // may still choose two for a small memory, but one for a large memory is refused below.
    device.addressBytes = device.size > 256 ? 2 : 1;
    readOptional(node, "address_bytes", path, 2, device.addressBytes);
    if (device.addressBytes == 0) fail(path + ".address_bytes", "must be 1 or 2");
    if (device.addressBytes == 1 && device.size > 256) {
        fail(path + ".address_bytes", "one address byte reaches 256 bytes only");
    }
    if (node.contains("write_cycle_ms")) {
        device.writeCycle =
            readMilliseconds(node["write_cycle_ms"], path + ".write_cycle_ms", 1000);
    }
    if (node.contains("data")) {
        device.data = readHex(node["data"], path + ".data");
        // Data shorter than the memory is accepted; only an excess is an error.
        if (device.data.size() > device.size) fail(path + ".data", "is longer than the memory");
    }
}

// "data_valid_ns", in nanoseconds.
Time readDataValid(const json& node, const std::string& path) {
    return fromNanoseconds(readUnsigned(node, path, 1000000));
}

// The keys of how a device takes its time, which every kind with an address
// has: read, and taken out of `node` for the kind's own keys to be checked.
void readDeviceTiming(json& node, const std::string& path, BusDeviceConfig& device) {
    // Each value is read before its key is erased at the end. erase() does nothing for a key that
    // is absent, so the erasures need no condition.
    if (node.contains("data_valid_ns")) {
        device.dataValid = readDataValid(node["data_valid_ns"], path + ".data_valid_ns");
    }
    if (node.contains("stretch_us")) {
        device.stretch =
            fromMicroseconds(readUnsigned(node["stretch_us"], path + ".stretch_us", 10000000));
    }
    if (node.contains("stretch_every_bit")) {
        device.stretchEveryBit = readBool(node["stretch_every_bit"], path + ".stretch_every_bit");
    }
    node.erase("data_valid_ns");
    node.erase("stretch_us");
    node.erase("stretch_every_bit");
}

// Works on a copy of the node, because the timing keys are taken out before the kind's own keys
// are checked. The kind is looked at twice: first to decide which timing keys it may have, then to
// read the rest.
BusDeviceConfig readBusDevice(const json& whole, const std::string& path) {
    requireObject(whole, path);
    if (!whole.contains("kind")) fail(path, "missing key \"kind\"");
    BusDeviceConfig device;
    json node = whole;
    // A kind that is not a string must not throw here; it matches no name below and is reported
    // with its path by the later is_string() test.
    const std::string kindName = node["kind"].is_string() ? node["kind"].get<std::string>() : "";
    // These kinds accept the three timing keys, "interrupted" only "data_valid_ns". For the stuck
    // lines nothing is removed, so a timing key there fails in checkKeys as unknown.
    if (kindName == "sensor" || kindName == "register" || kindName == "eeprom" ||
        kindName == "smbus") {
        readDeviceTiming(node, path, device);
    } else if (kindName == "interrupted" && node.contains("data_valid_ns")) {
        device.dataValid = readDataValid(node["data_valid_ns"], path + ".data_valid_ns");
        node.erase("data_valid_ns");
    }
    const json& kind = node["kind"];
    if (!kind.is_string()) fail(path + ".kind", "must be a string");
    const std::string name = kind.get<std::string>();
    if (name == "sensor") {
        checkKeys(node, path, {"kind", "address", "power_pin", "window_ms", "misbehaviour"});
        device.kind = BusDeviceKind::Sensor;
        readOptional(node, "address", path, 127, device.address);
        readOptional(node, "power_pin", path, 7, device.powerPin);
        if (node.contains("window_ms")) {
            const json& window = node["window_ms"];
            // The limit of 60000 allows a window of up to one minute, fractions of a millisecond
            // included.
            if (!window.is_number() || window.get<double>() < 0 || window.get<double>() > 60000) {
                fail(path + ".window_ms", "must be a number of milliseconds from 0 to 60000");
            }
            device.window = static_cast<Time>(
                std::llround(window.get<double>() * static_cast<double>(kUnitsPerMillisecond)));
        }
        if (node.contains("misbehaviour")) {
            device.misbehaviour = readMisbehaviour(node["misbehaviour"], path + ".misbehaviour");
        }
    } else if (name == "register") {
        checkKeys(node, path, {"kind", "address", "size", "data", "nack_byte"});
        device.kind = BusDeviceKind::Register;
        // Unlike a sensor or an EEPROM, a register device has no default address, so the key is
        // demanded before readOptional, which would accept its absence.
        if (!node.contains("address")) fail(path, "missing key \"address\"");
        readOptional(node, "address", path, 127, device.address);
        readOptional(node, "size", path, 256, device.size);
        // RegisterDevice takes its pointer modulo the memory size, so a size of 0 would mean a
        // division by zero.
        if (device.size == 0) fail(path + ".size", "must be from 1 to 256");
        if (node.contains("data")) {
            device.data = readHex(node["data"], path + ".data");
            if (device.data.size() > device.size) fail(path + ".data", "is longer than the memory");
        }
        readOptional(node, "nack_byte", path, UINT32_MAX, device.nackByte);
        // RegisterDevice reads 0 as "refuse nothing", so a written 0 is an error and leaving the
        // key out is the way to switch refusal off.
        if (node.contains("nack_byte") && device.nackByte == 0)
            fail(path + ".nack_byte", "counts the bytes of a write from 1");
    } else if (name == "eeprom") {
        readEeprom(node, path, device);
    } else if (name == "smbus") {
        // readSmbusDevice returns its error as text; throwing it again as a ScenarioError puts it
        // on the same way out as the errors of fail.
        if (auto error = readSmbusDevice(node, path, device)) throw ScenarioError(*error);
    } else if (name == "stuck_scl") {
        checkKeys(node, path, {"kind"});
        device.kind = BusDeviceKind::StuckScl;
    } else if (name == "stuck_sda") {
        checkKeys(node, path, {"kind"});
        device.kind = BusDeviceKind::StuckSda;
    } else if (name == "interrupted") {
        checkKeys(node, path, {"kind", "bits_left"});
        device.kind = BusDeviceKind::Interrupted;
        if (!node.contains("bits_left")) fail(path, "missing key \"bits_left\"");
        readOptional(node, "bits_left", path, 9, device.bitsLeft);
        // readOptional has already capped the value at 9, so only 0 is left to refuse.
        if (device.bitsLeft == 0) fail(path + ".bits_left", "must be from 1 to 9");
    } else {
        fail(path + ".kind",
             "unknown kind \"" + name +
                 "\" (expected sensor, register, eeprom, smbus, stuck_sda, stuck_scl or "
                 "interrupted)");
    }
    return device;
}

// `position` is the index in the device list and serves only to make the default serial number.
DeviceConfig readDevice(const json& node, const std::string& path, size_t position) {
    requireObject(node, path);
    checkKeys(node, path,
              {"type", "locid", "flags", "id", "serial", "description", "echo", "scl_on_pin7",
               "scl_diode", "bus"});
    DeviceConfig device;
    readOptional(node, "type", path, UINT32_MAX, device.type);
    // Flags and id get defaults that depend on the type, so "type" is read before them and their
    // own keys after, to override what was derived.
    device.flags = isHighSpeedType(device.type) ? kFlagHighSpeed : 0;
    device.id = defaultId(device.type);
    readOptional(node, "locid", path, UINT32_MAX, device.locid);
    readOptional(node, "flags", path, UINT32_MAX, device.flags);
    readOptional(node, "id", path, UINT32_MAX, device.id);
    char serial[16];
    // Numbers start at 1: index 0 gives VA000001 and index 11 gives VA000012. Even ten digits fit,
    // as "VA", the digits and the terminator take 13 of the 16 bytes.
    std::snprintf(serial, sizeof serial, "VA%06u", static_cast<unsigned>(position + 1));
    device.serial = node.contains("serial") ? readText(node["serial"], path + ".serial", 16)
                                            : std::string(serial);
    device.description = node.contains("description")
                             ? readText(node["description"], path + ".description", 64)
                             : std::string("Virtual MPSSE channel");
    if (node.contains("echo")) device.echo = readBool(node["echo"], path + ".echo");
    if (node.contains("scl_on_pin7"))
        device.sclOnPin7 = readBool(node["scl_on_pin7"], path + ".scl_on_pin7");
    if (node.contains("scl_diode"))
        device.sclDiode = readBool(node["scl_diode"], path + ".scl_diode");
    if (node.contains("bus")) {
        const json& bus = node["bus"];
        if (!bus.is_array()) fail(path + ".bus", "must be an array");
        for (size_t i = 0; i < bus.size(); ++i) {
            // The index goes into the path, so a problem deep inside reads like
            // "devices[0].bus[1].address: must be at most 127".
            device.bus.push_back(readBusDevice(bus[i], path + ".bus[" + std::to_string(i) + "]"));
        }
    }
    return device;
}

Entry readEntry(const json& node, const std::string& path) {
    if (!node.is_string()) fail(path, "must be the name of an entry point");
    const auto entry = entryByName(node.get<std::string>());
    if (!entry) fail(path, "unknown entry point \"" + node.get<std::string>() + "\"");
    return *entry;
}

// Shared by faults and injections, which differ in the key that names the entry point: "call" for
// the one, "before" for the other.
CallMatch readMatch(const json& node, const std::string& path, const char* callKey) {
    if (!node.contains(callKey)) fail(path, std::string("missing key \"") + callKey + "\"");
    CallMatch match;
    match.entry = readEntry(node[callKey], path + "." + callKey);
    if (node.contains("count")) {
        // misapplied returns the reason why a key does not suit the entry point, or null when it
        // does; this is why the entry is read first.
        if (const char* why = misapplied(FaultKey::Count, match.entry)) fail(path + ".count", why);
        match.size =
            static_cast<uint32_t>(readUnsigned(node["count"], path + ".count", UINT32_MAX));
    }
    const bool hasNth = node.contains("nth");
    const bool hasEvery = node.contains("every");
    // The two flags are equal when both keys are present and when neither is, so one comparison
    // refuses both cases.
    if (hasNth == hasEvery) fail(path, "needs exactly one of \"nth\" and \"every\"");
    if (hasNth) {
        match.nth = static_cast<uint32_t>(readUnsigned(node["nth"], path + ".nth", UINT32_MAX));
        if (match.nth == 0) fail(path + ".nth", "counts calls from 1");
    } else {
        match.every = readBool(node["every"], path + ".every");
        if (!match.every) fail(path + ".every", "must be true (leave the rule out instead)");
    }
    return match;
}

// Reads the matched call first, because the checks of "take", "deliver" and "overstate" depend on
// its entry point. `deviceCount` is the number of devices already read and bounds the "device"
// index.
FaultConfig readFault(const json& node, const std::string& path, size_t deviceCount) {
    requireObject(node, path);
    checkKeys(node, path,
              {"call", "count", "nth", "every", "status", "take", "deliver", "overstate", "unplug",
               "device"});
    FaultConfig fault;
    fault.when = readMatch(node, path, "call");
    if (node.contains("status")) {
        fault.status =
            static_cast<Status>(readUnsigned(node["status"], path + ".status", UINT32_MAX));
    }
    if (node.contains("take")) {
        if (const char* why = misapplied(FaultKey::Take, fault.when.entry))
            fail(path + ".take", why);
        fault.take = static_cast<uint32_t>(readUnsigned(node["take"], path + ".take", UINT32_MAX));
    }
    if (node.contains("deliver")) {
        if (const char* why = misapplied(FaultKey::Deliver, fault.when.entry)) {
            fail(path + ".deliver", why);
        }
        fault.deliver =
            static_cast<uint32_t>(readUnsigned(node["deliver"], path + ".deliver", UINT32_MAX));
    }
    if (node.contains("overstate")) {
        if (const char* why = misapplied(FaultKey::Overstate, fault.when.entry)) {
            fail(path + ".overstate", why);
        }
        fault.overstate =
            static_cast<uint32_t>(readUnsigned(node["overstate"], path + ".overstate", UINT32_MAX));
        // Zero is refused for "overstate" but not for "take" or "deliver", which may be 0.
        if (*fault.overstate == 0) fail(path + ".overstate", "must be at least 1");
    }
    if (node.contains("unplug")) {
        fault.unplug = readBool(node["unplug"], path + ".unplug");
        if (!fault.unplug) fail(path + ".unplug", "must be true (leave the key out instead)");
        // Unplugging may set a status but not change byte counts. The test stands after those
        // three keys have been read, so their order in the JSON does not matter.
        if (fault.take || fault.deliver || fault.overstate)
            fail(path + ".unplug", "goes with \"status\" only");
    }
    if (node.contains("device")) {
        if (!fault.unplug) fail(path + ".device", "names the chip to unplug: needs \"unplug\"");
        // emplace() creates the value as 0 and returns a reference to it, which readOptional then
        // fills; the key is known to be present here.
        readOptional(node, "device", path, UINT32_MAX, fault.device.emplace());
        // Indexes start at 0, so with two devices 0 and 1 are accepted and 2 is refused.
        if (*fault.device >= deviceCount) {
            fail(path + ".device", "there is no device " + std::to_string(*fault.device) + " (" +
                                       std::to_string(deviceCount) + " in the list)");
        }
    } else if (fault.unplug) {
        // The entry point is checked for "unplug" only when no device is named; a "device" key
        // says which chip is meant whatever the call.
        if (const char* why = misapplied(FaultKey::Unplug, fault.when.entry))
            fail(path + ".unplug", why);
    }
    // Catches a rule that only says when to act, such as one with just "call" and "nth".
    if (!hasEffect(fault)) {
        fail(path, "needs \"status\", \"take\", \"deliver\", \"overstate\" or \"unplug\"");
    }
    return fault;
}

InjectConfig readInject(const json& node, const std::string& path, size_t deviceCount) {
    requireObject(node, path);
    checkKeys(node, path, {"before", "count", "nth", "every", "device", "data"});
    InjectConfig inject;
    inject.when = readMatch(node, path, "before");
    readOptional(node, "device", path, UINT32_MAX, inject.device);
    // Runs even when "device" is left out, so with an empty device list the default index fails as
    // well.
    if (inject.device >= deviceCount) {
        fail(path + ".device", "there is no device " + std::to_string(inject.device) + " (" +
                                   std::to_string(deviceCount) + " in the list)");
    }
    if (!node.contains("data")) fail(path, "missing key \"data\"");
    inject.data = readHex(node["data"], path + ".data");
    return inject;
}

Scenario readScenario(const json& root) {
    requireObject(root, "scenario");
    checkKeys(root, "scenario", {"devices", "faults", "inject", "check_timing", "data_valid_ns"});
    Scenario scenario;
    if (root.contains("check_timing"))
        scenario.checkTiming = readBool(root["check_timing"], "check_timing");
    if (root.contains("data_valid_ns"))
        scenario.dataValid = readDataValid(root["data_valid_ns"], "data_valid_ns");
    // A missing "devices" key gives the default device, while an empty array gives a scenario
    // without devices.
    if (root.contains("devices")) {
        const json& devices = root["devices"];
        if (!devices.is_array()) fail("devices", "must be an array");
        for (size_t i = 0; i < devices.size(); ++i) {
            scenario.devices.push_back(
                readDevice(devices[i], "devices[" + std::to_string(i) + "]", i));
        }
    } else {
        scenario.devices = defaultScenario().devices;
    }
    // Runs after the devices are complete, so the scenario's value fills in only where a bus
    // device has none of its own. The default device's sensor gets it too.
    for (DeviceConfig& device : scenario.devices) {
        for (BusDeviceConfig& busDevice : device.bus) {
            if (!busDevice.dataValid) busDevice.dataValid = scenario.dataValid;
        }
    }
    // Both lists are checked for their type before either is read, since the loops below index
    // them by number.
    for (const char* list : {"faults", "inject"}) {
        if (root.contains(list) && !root[list].is_array()) fail(list, "must be an array");
    }
    if (root.contains("faults")) {
        const json& faults = root["faults"];
        for (size_t i = 0; i < faults.size(); ++i) {
            // The count is the final one, so a fault can name a device only from this scenario, or
            // device 0 when the default list is in use.
            scenario.faults.push_back(
                readFault(faults[i], "faults[" + std::to_string(i) + "]", scenario.devices.size()));
        }
    }
    if (root.contains("inject")) {
        const json& inject = root["inject"];
        for (size_t i = 0; i < inject.size(); ++i) {
            scenario.inject.push_back(readInject(inject[i], "inject[" + std::to_string(i) + "]",
                                                 scenario.devices.size()));
        }
    }
    return scenario;
}

}  // namespace

// Serves as the device list when a scenario has no "devices" key. Serial and description are the
// ones that readDevice would give the first device of a list, so keep the two places in step.
Scenario defaultScenario() {
    DeviceConfig device;
    device.serial = "VA000001";
    device.description = "Virtual MPSSE channel";
    device.bus.push_back(BusDeviceConfig{});  // the sensor at 0x28, power from upper pin 0
    Scenario scenario;
    scenario.devices.push_back(device);
    return scenario;
}

// Parsing and reading have separate try blocks so that broken JSON and an unsuitable value give
// different messages. JSON exceptions and ScenarioError are turned into the returned text and do
// not reach the caller.
std::variant<Scenario, std::string> parseScenario(std::string_view jsonText) {
    json root;
    try {
        root = json::parse(jsonText.begin(), jsonText.end());
    } catch (const json::parse_error& e) {
        return std::string("not valid JSON: ") + e.what();
    } catch (const json::exception& e) {
        // A number beyond the range of a double (1e400) is out_of_range.
        return std::string("not usable JSON: ") + e.what();
    }
    try {
        return readScenario(root);
    } catch (const ScenarioError& e) {
        // The text is copied into a string, because what() points into the exception, which ends
        // with this handler.
        return std::string(e.what());
    } catch (const json::exception& e) {
        // Catches a JSON access that the readers' own checks did not cover; such a message carries
        // no key path.
        return std::string("scenario: unexpected value: ") + e.what();
    }
}

}  // namespace vd2xx
