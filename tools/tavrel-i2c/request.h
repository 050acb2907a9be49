// What the command line asks for, checked and parsed before anything is
// loaded or sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class Command { List, Detect, Get, Set, Dump, Transfer, SetAddress, Recover };

// How detect asks whether an address answers.
enum class ProbeMode {
    Auto,   // as i2cdetect: a one-byte read at 0x30-0x37 and 0x50-0x5F, a quick write elsewhere
    Quick,  // a write of length 0 (the address alone) everywhere
    Read,   // a one-byte read everywhere
};

// What detect shows: the grid of a scan, a bus's functionalities (-F) or the buses (-l).
enum class DetectKind { Scan, Functionalities, Buses };

// The SMBus transactions of get, set and dump, by i2c-tools' mode letters.
enum class Mode {
    ReceiveByte,  // get without a data address: receive byte
    Byte,         // b: byte data
    Word,         // w: word data, low byte first on the bus
    WordEven,     // W (dump): word data at the even registers
    SendByte,     // c: get: send byte, then receive byte; set: send byte; dump: consecutive bytes
    Block,        // s: SMBus block data (the device sends the count)
    I2cBlock,     // i: I2C block data (the length is the host's)
};

// One message of a transfer, in i2ctransfer's terms.
struct MessageSpec {
    bool read = false;
    bool blockRead = false;  // r?: the device sends the count, printed first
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

// Which bus, at what rate: I2CBUS is a bus number of the library's numbering
// or a channel's serial number or description.
struct ChannelChoice {
    std::string bus;  // as given
    uint32_t rate = 100000;
    bool rateGiven = false;        // --rate: insisted on, also against the daemon's channel
    bool clockStretching = false;  // --clock-stretching
};

struct Request {
    Command command = Command::List;
    bool help = false;
    bool version = false;
    bool yes = false;       // -y: no confirmation
    bool json = false;      // --json
    bool force = false;     // -f: accepted as i2c-tools has it; no kernel driver binds a channel
    bool noDaemon = false;  // --no-daemon: open the chip in this process, never through tavrel-i2cd
    ChannelChoice channel;

    // detect
    DetectKind detect = DetectKind::Scan;
    ProbeMode probe = ProbeMode::Auto;
    uint32_t first = 0x08;
    uint32_t last = 0x77;
    // get, set, dump
    uint32_t address = 0;
    Mode mode = Mode::Byte;
    bool pec = false;              // the p suffix
    uint32_t reg = 0;              // the data address
    std::vector<uint32_t> values;  // set: the value, or the bytes of a block
    uint32_t length = 32;          // get i: the block length
    std::optional<uint32_t> mask;  // set -m
    bool readBack = false;         // set -r
    uint32_t rangeFirst = 0x00;    // dump -r
    uint32_t rangeLast = 0xFF;
    bool modeGiven = false;  // dump: a MODE on the command line
    // transfer
    std::vector<MessageSpec> messages;
    bool verbose = false;  // transfer -v
    // set-address
    SetAddressSpec setAddress;
};

// Whether the command opens a channel (and so takes --rate and --clock-stretching).
bool opens_channel(const Request& request);

// Whether the command puts anything on the bus (and so needs -y or a yes).
bool touches_bus(const Request& request);

// Whether the command writes to a device (beyond a register pointer): its
// question then defaults to no.
bool writes(const Request& request);

}  // namespace tool
