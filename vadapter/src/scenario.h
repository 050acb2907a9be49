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
#include "fault_rules.h"
#include "hex.h"
#include "modeled_time.h"
#include "smbus_config.h"

namespace vd2xx {

enum class BusDeviceKind { Sensor, Register, StuckSda, StuckScl, Eeprom, Smbus, Interrupted };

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
    // SMBus device (its registers are `data`).
    SmbusConfig smbus;
    // Clock stretching (the devices with an address) and the data valid
    // time (unset: the scenario's, which defaults to 0).
    Time stretch = 0;
    bool stretchEveryBit = false;
    std::optional<Time> dataValid;
    // A device interrupted mid-byte: the clock pulses it waits for.
    unsigned bitsLeft = 0;
};

struct DeviceConfig {
    uint32_t type = 8;
    uint32_t locid = 0x11;
    uint32_t flags = kFlagHighSpeed;
    uint32_t id = 0x00000108;
    std::string serial;
    std::string description;
    bool echo = true;
    // Low pin 7 wired to SCL; a diode in series with low pin 0 (it can then
    // only pull SCL low).
    bool sclOnPin7 = false;
    bool sclDiode = false;
    std::vector<BusDeviceConfig> bus;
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
    Time dataValid = 0;        // every device's, unless it has its own
};

// The built-in default: one type 8 channel with the sensor at 0x28 powered
// from upper pin 0.
Scenario defaultScenario();

// The scenario, or a message that names the offending key and the problem.
std::variant<Scenario, std::string> parseScenario(std::string_view jsonText);

}  // namespace vd2xx
