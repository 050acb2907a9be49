// What the command line asks for, checked and parsed before anything is
// loaded or sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class Command { List, Detect, Get, Set, Dump, Transfer, SetAddress };

// How detect asks whether an address answers.
enum class ProbeMode {
    Auto,   // as i2cdetect: a one-byte read at 0x30-0x37 and 0x50-0x5F, a quick write elsewhere
    Quick,  // a write of length 0 (the address alone) everywhere
    Read,   // a one-byte read everywhere
};

// A register's width: b (one byte) or w (a word, low byte first on the bus).
enum class Width { Byte, Word };

// One message of a transfer, in i2ctransfer's terms.
struct MessageSpec {
    bool read = false;
    uint32_t address = 0;
    std::vector<uint8_t> data;  // the bytes to write; for a read, its length in bytes
};

// The sensor's address change and its waits, in milliseconds.
struct SetAddressSpec {
    uint32_t current = 0;
    uint32_t next = 0;
    uint32_t powerPin = 0;
    uint32_t offMs = 100;    // unpowered long enough for the sensor to reset
    uint32_t windowMs = 10;  // the command window that opens at power-up
    uint32_t storeMs = 10;   // the time the sensor takes to store its new address
};

// Which channel, at what rate.
struct ChannelChoice {
    std::optional<uint32_t> index;      // -c; channel 0 when neither is given
    std::optional<std::string> serial;  // -s
    uint32_t rate = 100000;             // --rate, Hz
};

struct Request {
    Command command = Command::List;
    bool help = false;
    bool version = false;
    bool yes = false;   // -y: no confirmation
    bool json = false;  // --json
    ChannelChoice channel;

    // detect
    ProbeMode probe = ProbeMode::Auto;
    uint32_t first = 0x08;
    uint32_t last = 0x77;
    // get, set, dump
    uint32_t address = 0;
    std::optional<uint32_t> reg;  // get without a register reads one byte
    uint32_t value = 0;
    Width width = Width::Byte;
    // transfer
    std::vector<MessageSpec> messages;
    // set-address
    SetAddressSpec setAddress;
};

// Whether the command puts anything on the bus (and so needs -y or a yes).
bool touches_bus(Command command);

}  // namespace tool
