/*
 * Builds the list of transactions that the bus service benchmarks run, and the JSON of the bus
 * they run on. Each builder returns a Transaction with a name, a count of bus bits and a lambda
 * that makes the library call on a handle and returns an empty string on success, else what
 * failed. The JSON fills the devices with the values that the lambdas compare against, so the two
 * sides share constants and blockByte and must change together.
 */
#include "bus_services.h"

#include <array>
#include <cstdio>

namespace bench {
namespace {

constexpr uint32_t kFirst = 0x08;
constexpr uint32_t kLast = 0x77;
constexpr uint8_t kBlockCommand = 0x10;
constexpr uint8_t kByteDataCommand = 0x42;
constexpr uint32_t kDumpLength = 256;
constexpr uint32_t kBlockLength = 32;
// The sums built from this count whole bytes only; start and stop conditions are not in them.
constexpr uint32_t kBitsPerByte = 9;
// The SMBus device with the block command: a block command reads as a block
// (its count first) even by a byte-data read, so it has one of its own.
constexpr uint32_t kBlockDevice = kDeviceAddress + 1;  // eight bits and the acknowledge
// The register devices beside the two SMBus devices.
constexpr std::array<uint32_t, 3> kRegisterDevices = {0x0B, 0x20, 0x68};

// Gives 0x80 to 0x9F for the 32 bytes of the block. Both the JSON and the check in blockRead take
// their values from here.
uint8_t blockByte(uint32_t i) {
    return static_cast<uint8_t>(0x80 + i);
}

// The mask keeps the text to two digits, so it fits the buffer with its terminator: 0x108 gives
// "08".
std::string hexByte(uint32_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// I2C_PROBE_AUTO reads one byte at 0x30 to 0x37 and 0x50 to 0x5F.
bool probedByRead(uint32_t address) {
    return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
}

// The address byte of every probe, and the byte of each read probe.
uint32_t scanBits() {
    // 112 addresses, of which 8 + 16 are probed by a read, make 112 + 24 = 136 bytes, or 1224
    // bits. The figure does not depend on which devices are present.
    uint32_t bits = 0;
    for (uint32_t address = kFirst; address <= kLast; ++address)
        bits += kBitsPerByte * (probedByRead(address) ? 2 : 1);
    return bits;
}

std::string statusText(FT_STATUS status) {
    return std::string("status ") + I2C_StatusName(status);
}

// `expected` empty: any answer counts (the instant driver answers everything).
Transaction scan(const std::string& name, std::vector<uint32_t> expected) {
    // The lambda holds its own copy of `expected`, as it runs after this function has returned.
    return {name,
            false,
            scanBits(),
            0,
            [expected](FT_HANDLE handle) -> std::string {
                // Indexed by the 7-bit address. It starts at zero because the comparison below
                // also covers the addresses outside the scanned range.
                std::array<uint8_t, 128> present{};
                const FT_STATUS status =
                    I2C_Scan(handle, kFirst, kLast, I2C_PROBE_AUTO, present.data());
                if (status != FT_OK) return statusText(status);
                if (expected.empty()) return "";
                std::array<uint8_t, 128> wanted{};
                // Each expected address is used as an index without a check, so it must be below
                // 128.
                for (uint32_t address : expected)
                    wanted[address] = 1;
                for (uint32_t address = 0; address < 128; ++address) {
                    // Compares the exact values, so a device found must be marked 1. A missing
                    // device and an unexpected one both fail, and the lowest such address is
                    // reported.
                    if (present[address] != wanted[address]) {
                        return "address 0x" + hexByte(address) + " found " +
                               (present[address] != 0 ? "present" : "absent");
                    }
                }
                return "";
            },
            true};
}

// Register r of the SMBus device holds r.
Transaction dump(bool pec, bool checkData) {
    // 36 bits for each register, 45 with PEC: 9216 or 11520 for the whole dump.
    const uint32_t bitsEach =
        kBitsPerByte * (4 + (pec ? 1 : 0));  // address, command, address, data
    return {std::string("Dump/256") + (pec ? "/PEC" : ""),
            false,
            kDumpLength * bitsEach,
            0,
            [pec, checkData](FT_HANDLE handle) -> std::string {
                // One array serves every dump, with or without PEC, so two dumps must not run at
                // the same time.
                static std::array<I2C_SMBusRequest, kDumpLength> requests;
                for (uint32_t r = 0; r < kDumpLength; ++r) {
                    // The array still holds the status and data of the run before; without this
                    // reset an old byte could pass the check.
                    requests[r] = I2C_SMBusRequest{};
                    requests[r].address = kDeviceAddress;
                    requests[r].flags = pec ? I2C_SMBUS_PEC : 0;
                    requests[r].readWrite = I2C_SMBUS_READ;
                    requests[r].command = static_cast<uint8_t>(r);
                    requests[r].protocol = I2C_SMBUS_BYTE_DATA;
                }
                const FT_STATUS status = I2C_SMBusBatch(handle, requests.data(), kDumpLength);
                if (status != FT_OK) return "batch " + statusText(status);
                for (uint32_t r = 0; r < kDumpLength; ++r) {
                    // The batch can succeed as a whole while a request carries its own status, so
                    // each one is looked at.
                    if (requests[r].status != FT_OK) {
                        return "register " + std::to_string(r) + ": " +
                               statusText(requests[r].status);
                    }
                    if (checkData && requests[r].data.byte != r) {
                        return "register " + std::to_string(r) + " read wrong";
                    }
                }
                return "";
            },
            true};
}

Transaction byteDataRead(bool pec, bool checkData) {
    return {std::string("SMBus/ByteData") + (pec ? "/PEC" : ""),
            false,
            kBitsPerByte * (4 + (pec ? 1 : 0)),
            0,
            [pec, checkData](FT_HANDLE handle) -> std::string {
                I2C_SMBusData data{};
                const FT_STATUS status =
                    I2C_SMBusTransfer(handle, kDeviceAddress, pec ? I2C_SMBUS_PEC : 0,
                                      I2C_SMBUS_READ, kByteDataCommand, I2C_SMBUS_BYTE_DATA, &data);
                if (status != FT_OK) return statusText(status);
                // The register holds its own number, so the byte expected is the command itself,
                // 0x42.
                if (checkData && data.byte != kByteDataCommand) return "byte read wrong";
                return "";
            },
            true};
}

// Address, command, address, count, the block (and the PEC).
Transaction blockRead(bool pec, bool checkData) {
    // 4 + 32 bytes make 324 bits, and the PEC brings them to 333.
    return {std::string("SMBus/Block32") + (pec ? "/PEC" : ""),
            false,
            kBitsPerByte * (4 + kBlockLength + (pec ? 1 : 0)),
            0,
            [pec, checkData](FT_HANDLE handle) -> std::string {
                I2C_SMBusData data{};
                const FT_STATUS status =
                    I2C_SMBusTransfer(handle, kBlockDevice, pec ? I2C_SMBUS_PEC : 0, I2C_SMBUS_READ,
                                      kBlockCommand, I2C_SMBUS_BLOCK_DATA, &data);
                if (status != FT_OK) return statusText(status);
                // Checked even without checkData: the instant driver answers 32 for each byte
                // read, which is also the count wanted here.
                if (data.block[0] != kBlockLength) {
                    return "block count " + std::to_string(data.block[0]);
                }
                if (!checkData) return "";
                for (uint32_t i = 0; i < kBlockLength; ++i) {
                    // The count takes entry 0, so byte i of the block is at 1 + i.
                    if (data.block[1 + i] != blockByte(i)) {
                        return "block byte " + std::to_string(i) + " read wrong";
                    }
                }
                return "";
            },
            true};
}

}  // namespace

std::string servicesBusJson(const Transaction& transaction) {
    std::string registers;
    for (uint32_t r = 0; r < 256; ++r)
        registers += hexByte(r);
    // The array is left open here; each return adds the closing bracket.
    std::string bus = R"([{"kind": "smbus", "address": )" + std::to_string(kDeviceAddress) +
                      R"(, "pec": true, "data": ")" + registers + R"("})";
    // Must match the name given in busServices. If only one of them changed, the scan that expects
    // one device would run on a bus of five.
    if (transaction.name == "Scan/Auto/1") return bus + "]";
    std::string block;
    for (uint32_t i = 0; i < kBlockLength; ++i)
        block += hexByte(blockByte(i));
    bus += R"(, {"kind": "smbus", "address": )" + std::to_string(kBlockDevice) +
           R"(, "pec": true, "blocks": {")" + hexByte(kBlockCommand) + R"(": ")" + block + R"("}})";
    for (uint32_t address : kRegisterDevices) {
        bus += R"(, {"kind": "register", "address": )" + std::to_string(address) +
               R"(, "size": 16, "data": "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"})";
    }
    return bus + "]";
}

std::vector<Transaction> busServices(bool checkData) {
    std::vector<Transaction> all;
    if (checkData) {
        // The order of the addresses does not matter, since scan turns them into a table by
        // address.
        std::vector<uint32_t> five(kRegisterDevices.begin(), kRegisterDevices.end());
        five.push_back(kDeviceAddress);
        five.push_back(kBlockDevice);
        all.push_back(scan("Scan/Auto/1", {kDeviceAddress}));
        all.push_back(scan("Scan/Auto/5", five));
    } else {
        all.push_back(scan("Scan/Auto", {}));
    }
    // With checkData the list has eight transactions, two scans and three services in both forms;
    // without it, four.
    for (bool pec : {false, true}) {
        if (pec && !checkData) continue;
        all.push_back(dump(pec, checkData));
        all.push_back(byteDataRead(pec, checkData));
        all.push_back(blockRead(pec, checkData));
    }
    return all;
}

}  // namespace bench
