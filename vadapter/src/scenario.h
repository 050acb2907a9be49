// What is attached and what goes wrong: the scenario, parsed and checked
// from its JSON text (format in include/vd2xx_control.h and README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver_types.h"
#include "entry_point_names.h"
#include "hex.h"
#include "modeled_time.h"

namespace vd2xx {

enum class BusDeviceKind { Sensor, Register, StuckSda, StuckScl, Eeprom };

enum class Misbehaviour { None, Stale, Refuse, ShortWindow, Absent };

struct BusDeviceConfig {
    BusDeviceKind kind = BusDeviceKind::Sensor;
    uint8_t address = 0x28;
    // Sensor.
    uint8_t powerPin = 0;
    Time window = fromMilliseconds(10);
    Misbehaviour misbehaviour = Misbehaviour::None;
    // Register device and EEPROM: memory size and initial contents.
    uint32_t size = 256;
    Bytes data;
    // EEPROM.
    uint32_t pageSize = 8;
    unsigned addressBytes = 1;
    Time writeCycle = fromMilliseconds(5);
    // The byte of every write (counted from 1 after the address byte, the
    // pointer byte first) that the device refuses, with those after it;
    // 0: it acknowledges every byte.
    uint32_t nackByte = 0;
};

struct DeviceConfig {
    uint32_t type = 8;
    uint32_t locid = 0x11;
    uint32_t flags = kFlagHighSpeed;
    uint32_t id = 0x00000108;
    std::string serial;
    std::string description;
    bool echo = true;
    std::vector<BusDeviceConfig> bus;
};

// A rule applies to calls of its entry point, and with "count" only to the
// FT_Write or FT_Read calls that move that many bytes (count, wanted): to
// the nth such call (from 1), or to every one.
struct CallMatch {
    Entry entry = Entry::Write;
    std::optional<uint32_t> size;
    uint32_t nth = 0;
    bool every = false;

    bool concerns(Entry called, std::optional<uint32_t> calledSize) const {
        return called == entry && (!size || size == calledSize);
    }
    // `count`: the calls this rule concerns so far, this one included.
    bool matches(uint32_t count) const { return every || count == nth; }
};

struct FaultConfig {
    CallMatch when;
    std::optional<Status> status;
    std::optional<uint32_t> take;     // FT_Write: bytes the engine receives
    std::optional<uint32_t> deliver;  // FT_Read: most bytes delivered
    // The count the call reports is this much more than it may be: for
    // FT_GetDeviceInfoList, FT_Read and FT_Write more than the room, the bytes
    // wanted or the bytes given; for FT_CreateDeviceInfoList and
    // FT_GetQueueStatus more than the truth. What moves does not change.
    std::optional<uint32_t> overstate;
};

struct InjectConfig {
    CallMatch when;
    unsigned device = 0;
    Bytes data;
};

struct Scenario {
    std::vector<DeviceConfig> devices;
    std::vector<FaultConfig> faults;
    std::vector<InjectConfig> inject;
    bool checkTiming = false;  // check the bus's timing minimums
};

// The built-in default: one type 8 channel with the sensor at 0x28 powered
// from upper pin 0.
Scenario defaultScenario();

// The scenario, or a message that names the offending key and the problem.
std::variant<Scenario, std::string> parseScenario(std::string_view jsonText);

}  // namespace vd2xx
