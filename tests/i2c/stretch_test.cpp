// Clock stretching on a channel initialised with CONF_CLOCK_STRETCHING: the
// initialisation and its wiring check, transactions with devices that hold
// SCL low, the stretch limit and what follows it, and the recovery of a bus
// that a device left in the middle of a byte holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace {

using Bytes = adapter::Bytes;

constexpr uint32_t STRETCHING = CONF_CLOCK_STRETCHING;
constexpr uint32_t DEVICE = 0x50;
constexpr uint32_t OTHER = 0x51;  // a device that never stretches

// The board: a chip type and how SCL reaches it.
struct Board {
    uint32_t type;
    bool wire;   // low pin 7 joined to SCL
    bool diode;  // the diode in series with pin 0 (types 6 and 7)
};
constexpr Board TYPE8 = {8, true, false};
constexpr Board TYPE6 = {6, true, true};

// With `checkTiming` (the default) the adapter checks the bus's timing
// minimums: a stretching device's bit, put on SDA late, still meets them.
std::string scenario(const Board& board, const std::string& busJson, bool checkTiming = true) {
    nlohmann::json channel = {{"type", board.type},
                              {"locid", 17},
                              {"flags", board.type == 4 ? 0 : 2},
                              {"serial", "VA000001"},
                              {"bus", nlohmann::json::parse(busJson)}};
    if (board.wire) channel["scl_on_pin7"] = true;
    if (board.diode) channel["scl_diode"] = true;
    return nlohmann::json{{"devices", {channel}}, {"check_timing", checkTiming}}.dump();
}

// A register device at `address` with `keys` (JSON members) added.
std::string registerAt(uint32_t address, const std::string& keys = "") {
    return R"({"kind": "register", "address": )" + std::to_string(address) +
           (keys.empty() ? "" : ", " + keys) + "}";
}

std::string busOf(const std::vector<std::string>& devices) {
    std::string out = "[";
    for (size_t i = 0; i < devices.size(); ++i)
        out += (i == 0 ? "" : ", ") + devices[i];
    return out + "]";
}

// A case's name for the test's name.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& param) const {
        return param.param.name;
    }
};

uint64_t modeledUs() {
    return adapter::state()["time_us"].get<uint64_t>();
}

class Stretch : public ::testing::Test {
  protected:
    void TearDown() override {
        if (handle != nullptr) I2C_CloseChannel(handle);
        adapter::reset();
    }

    // Loads the board with `busJson`, opens its channel and initialises it;
    // the logs start after the initialisation.
    FT_STATUS open(const Board& board, const std::string& busJson, uint32_t options = STRETCHING,
                   bool checkTiming = true) {
        adapter::load(scenario(board, busJson, checkTiming));
        EXPECT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
        ChannelConf conf{100000, 2, options};
        const FT_STATUS status = I2C_InitChannel(handle, &conf);
        initWrites = adapter::writes();
        adapter::clearLogs();
        return status;
    }

    FT_STATUS writeRegister(uint32_t address, uint8_t reg, Bytes data) {
        data.insert(data.begin(), reg);
        I2C_Message message{address, 0, static_cast<uint32_t>(data.size()), data.data()};
        return I2C_Transfer(handle, &message, 1, nullptr);
    }

    FT_STATUS readRegister(uint32_t address, uint8_t reg, Bytes& data) {
        I2C_Message messages[] = {
            {address, 0, 1, &reg},
            {address, I2C_MSG_READ, static_cast<uint32_t>(data.size()), data.data()}};
        return I2C_Transfer(handle, messages, 2, nullptr);
    }

    // The bus after the calls: the last event a stop, both lines high.
    static void expectBusFree() {
        const auto events = adapter::busEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "stop");
        const auto bus = adapter::state()["devices"][0]["bus"];
        EXPECT_EQ(bus["sda"], 1);
        EXPECT_EQ(bus["scl"], 1);
    }

    static void expectNoWarnings() { EXPECT_EQ(adapter::warnings(), std::vector<std::string>{}); }

    FT_HANDLE handle = nullptr;
    std::vector<Bytes> initWrites;
};

bool wroteCommand(const std::vector<Bytes>& writes, const Bytes& command) {
    for (const Bytes& bytes : writes) {
        if (bytes == command) return true;
    }
    return false;
}

// ---- The initialisation -------------------------------------------------

struct InitCase {
    const char* name;
    Board board;
    uint32_t options;
    std::string bus;
    FT_STATUS status;
    Bytes driveZero;  // the drive-only-zero command sent, empty for none
};

void PrintTo(const InitCase& c, std::ostream* os) {
    *os << c.name;
}

class Initialisation : public Stretch, public ::testing::WithParamInterface<InitCase> {};

// Adaptive clocking goes on after the pins, and pin 7 must follow SCL: a
// missing wire and an SCL held low are told apart; type 4 refuses the
// option before anything is written.
TEST_P(Initialisation, SetsUpAdaptiveClockingAndChecksTheWire) {
    const InitCase& c = GetParam();
    EXPECT_EQ(open(c.board, c.bus, c.options), c.status);
    const bool adaptive = c.board.type != 4;
    EXPECT_EQ(wroteCommand(initWrites, {0x96}), adaptive);
    if (c.board.type == 4) {
        EXPECT_EQ(initWrites, std::vector<Bytes>{});
    }
    if (!c.driveZero.empty()) {
        EXPECT_TRUE(wroteCommand(initWrites, c.driveZero));
    }
    for (const Bytes& bytes : initWrites)
        EXPECT_FALSE(bytes.size() == 3 && bytes[0] == 0x9E && c.driveZero.empty());
    // A channel that failed its check counts as not initialised.
    EXPECT_EQ(I2C_SetStretchLimit(handle, 30000), c.status == FT_OK ? FT_OK : FT_INVALID_PARAMETER);
    if (c.status == FT_OK) {
        Bytes data{0x5A};
        EXPECT_EQ(writeRegister(DEVICE, 0x10, data), FT_OK);
        expectBusFree();
    }
    std::vector<std::string> unexpected;
    for (const auto& warning : adapter::warnings()) {
        if (warning.find("contention on SCL") == std::string::npos) unexpected.push_back(warning);
    }
    EXPECT_EQ(unexpected, std::vector<std::string>{});
}

const std::string REGISTER = busOf({registerAt(DEVICE)});

INSTANTIATE_TEST_SUITE_P(
    Table, Initialisation,
    ::testing::Values(
        InitCase{"Type8", TYPE8, STRETCHING, REGISTER, FT_OK, {0x9E, 0x01, 0x00}},
        InitCase{"Type8DriveOnlyZero",
                 TYPE8,
                 STRETCHING | CONF_DRIVE_ONLY_ZERO,
                 REGISTER,
                 FT_OK,
                 {0x9E, 0x07, 0x00}},
        InitCase{"Type6Diode", TYPE6, STRETCHING, REGISTER, FT_OK, {}},
        InitCase{"Type7Diode", {7, true, true}, STRETCHING, REGISTER, FT_OK, {}},
        InitCase{"Type8NoWire",
                 {8, false, false},
                 STRETCHING,
                 REGISTER,
                 I2C_STATUS_NO_CLOCK_RETURN,
                 {0x9E, 0x01, 0x00}},
        InitCase{
            "Type6NoWire", {6, false, true}, STRETCHING, REGISTER, I2C_STATUS_NO_CLOCK_RETURN, {}},
        InitCase{"Type8SclHeld",
                 TYPE8,
                 STRETCHING,
                 busOf({R"({"kind": "stuck_scl"})"}),
                 I2C_STATUS_SCL_STUCK,
                 {0x9E, 0x01, 0x00}},
        InitCase{"Type4", {4, true, false}, STRETCHING, REGISTER, FT_NOT_SUPPORTED, {}}),
    CaseName{});

// ---- Transactions with stretching devices ---------------------------------

struct DeviceCase {
    const char* name;
    Board board;
    std::string keys;  // of the stretching register device
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class StretchingDevice : public Stretch, public ::testing::WithParamInterface<DeviceCase> {};

const Bytes PATTERN = {0x81, 0x00, 0xFF, 0x7E, 0x01, 0x80, 0xA5, 0x5A};

// Writes and reads back through every kind of checked call (a transaction
// with a repeated start, a batch, SMBus): every bit the device sends after a
// stretch is read right, and no stop or start comes while it holds SCL.
TEST_P(StretchingDevice, EveryCheckedCallReadsAndWritesRight) {
    const DeviceCase& c = GetParam();
    ASSERT_EQ(open(c.board, busOf({registerAt(DEVICE, c.keys)}), STRETCHING), FT_OK);
    EXPECT_EQ(writeRegister(DEVICE, 0x20, PATTERN), FT_OK);
    Bytes back(PATTERN.size(), 0xEE);
    EXPECT_EQ(readRegister(DEVICE, 0x20, back), FT_OK);
    EXPECT_EQ(adapter::hex(back), adapter::hex(PATTERN));

    uint8_t reg = 0x22;
    uint8_t word[2] = {};
    I2C_Message messages[] = {{DEVICE, 0, 1, &reg}, {DEVICE, I2C_MSG_READ, 2, word}};
    I2C_Transaction batch[] = {{messages, 2, FT_OK, 0}, {messages, 2, FT_OK, 0}};
    EXPECT_EQ(I2C_TransferBatch(handle, batch, 2), FT_OK);
    EXPECT_EQ(batch[1].status, FT_OK);
    EXPECT_EQ(word[0], PATTERN[2]);
    EXPECT_EQ(word[1], PATTERN[3]);

    I2C_SMBusData data{};
    EXPECT_EQ(
        I2C_SMBusTransfer(handle, DEVICE, 0, I2C_SMBUS_READ, 0x26, I2C_SMBUS_WORD_DATA, &data),
        FT_OK);
    EXPECT_EQ(data.word, PATTERN[6] | PATTERN[7] << 8);
    expectBusFree();
    expectNoWarnings();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StretchingDevice,
    ::testing::Values(DeviceCase{"AfterEachAcknowledge", TYPE8, R"("stretch_us": 300)"},
                      DeviceCase{"EveryBit", TYPE8,
                                 R"("stretch_us": 40, "stretch_every_bit": true)"},
                      DeviceCase{"Type6Diode", TYPE6, R"("stretch_us": 300)"}),
    CaseName{});

class LateData : public Stretch, public ::testing::WithParamInterface<DeviceCase> {};

// A device whose bits become valid only at standard mode's longest data
// valid time (3.45 us after SCL falls) and that stretches: a read of the
// bytes it holds is right, each sampled on the falling edge a whole bit after
// the device could change SDA.
TEST_P(LateData, ReadsRight) {
    const DeviceCase& c = GetParam();
    ASSERT_EQ(open(c.board,
                   busOf({registerAt(DEVICE, c.keys + R"(, "data_valid_ns": 3450, "data": ")" +
                                                 adapter::hex(PATTERN) + "\"")}),
                   STRETCHING | (c.board.type == 8 ? CONF_DRIVE_ONLY_ZERO : 0)),
              FT_OK);
    Bytes back(PATTERN.size(), 0xEE);
    I2C_Message read{DEVICE, I2C_MSG_READ, static_cast<uint32_t>(back.size()), back.data()};
    EXPECT_EQ(I2C_Transfer(handle, &read, 1, nullptr), FT_OK);
    EXPECT_EQ(adapter::hex(back), adapter::hex(PATTERN));
    expectBusFree();
    expectNoWarnings();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateData,
    ::testing::Values(
        DeviceCase{"Type8", TYPE8, R"("stretch_us": 20)"},
        DeviceCase{"Type8EveryBit", TYPE8, R"("stretch_us": 5, "stretch_every_bit": true)"},
        DeviceCase{"Type6EveryBit", TYPE6, R"("stretch_us": 5, "stretch_every_bit": true)"}),
    CaseName{});

// A page write to an EEPROM that stretches after each acknowledge commits.
TEST_F(Stretch, EepromPageWriteCommits) {
    const std::string eeprom =
        R"({"kind": "eeprom", "address": 80, "size": 4096, "page": 32, "write_cycle_ms": 0,
            "stretch_us": 500})";
    ASSERT_EQ(open(TYPE8, busOf({eeprom}), STRETCHING), FT_OK);
    Bytes page(2 + 32);
    page[0] = 0x01;
    page[1] = 0x00;
    for (size_t i = 0; i < 32; ++i)
        page[2 + i] = static_cast<uint8_t>(0xC0 ^ i * 5);
    I2C_Message write{DEVICE, 0, static_cast<uint32_t>(page.size()), page.data()};
    ASSERT_EQ(I2C_Transfer(handle, &write, 1, nullptr), FT_OK);
    const std::string memory =
        adapter::state()["devices"][0]["bus"]["devices"][0]["memory"].get<std::string>();
    EXPECT_EQ(memory.substr(0x100 * 2, 64), adapter::hex(Bytes(page.begin() + 2, page.end())));
    expectBusFree();
    expectNoWarnings();
}

// Without the wire or without the option the chip clocks on: the adapter
// warns that the device missed bits, and the library reports a failure
// where the bus shows one (here a read-back that cannot be right).
struct UnwaitedCase {
    const char* name;
    Board board;
    uint32_t options;
};

class Unwaited : public Stretch, public ::testing::WithParamInterface<UnwaitedCase> {};

TEST_P(Unwaited, TheDeviceMissesBitsAndTheAdapterSaysSo) {
    const UnwaitedCase& c = GetParam();
    ASSERT_EQ(open(c.board, busOf({registerAt(DEVICE, R"("stretch_us": 300, "data": "11 22")")}),
                   c.options),
              FT_OK);
    const FT_STATUS wrote = writeRegister(DEVICE, 0x00, {0xA4, 0x5B});
    Bytes back(2, 0);
    const FT_STATUS read = readRegister(DEVICE, 0x00, back);
    EXPECT_TRUE(wrote != FT_OK || read != FT_OK || adapter::hex(back) != "a45b")
        << "the transfer came through although the device missed bits";
    bool missed = false;
    for (const auto& warning : adapter::warnings())
        missed = missed || warning.find("clock stretching") != std::string::npos;
    EXPECT_TRUE(missed);
}

INSTANTIATE_TEST_SUITE_P(Table, Unwaited,
                         ::testing::Values(UnwaitedCase{"WireWithoutOption", TYPE8, 0},
                                           UnwaitedCase{
                                               "NeitherWireNorOption", {8, false, false}, 0},
                                           UnwaitedCase{"Type6DiodeWithoutOption", TYPE6, 0}),
                         CaseName{});

// ---- The stretch limit ----------------------------------------------------

struct LimitCase {
    const char* name;
    // A register read: the device stretches after its address, inside the
    // shift of the register byte (the engine waits). Else a quick write: it
    // stretches before the stop (the host waits).
    bool read;
};

class StretchLimit : public Stretch, public ::testing::WithParamInterface<LimitCase> {};

// A device that stretches twice the 25 ms limit fails the transaction with
// I2C_STATUS_STRETCH_TIMEOUT, found within the limit and a few milliseconds;
// the engine goes again, the bus is freed, and the next transaction works.
// With a limit above the stretch the same transaction goes through.
TEST_P(StretchLimit, TimesOutAndTheNextTransactionWorks) {
    const LimitCase& c = GetParam();
    ASSERT_EQ(
        open(TYPE8,
             busOf({registerAt(DEVICE, R"("stretch_us": 50000, "data": "3c")"), registerAt(OTHER)}),
             STRETCHING),
        FT_OK);
    const uint32_t recoveries = I2C_RecoveryCount(handle);
    const auto attempt = [&] {
        uint8_t reg = 0x00;
        Bytes byte(1, 0);
        if (!c.read) {
            I2C_Message quick{DEVICE, 0, 0, &reg};
            return I2C_Transfer(handle, &quick, 1, nullptr);
        }
        const FT_STATUS status = readRegister(DEVICE, reg, byte);
        return status == FT_OK && byte[0] != 0x3C ? FT_OTHER_ERROR : status;
    };
    const uint64_t began = modeledUs();
    EXPECT_EQ(attempt(), I2C_STATUS_STRETCH_TIMEOUT);
    const auto purges = adapter::calls("FT_Purge");
    ASSERT_FALSE(purges.empty());
    const uint64_t found = purges[0]["time_us"].get<uint64_t>() - began;
    // The limit, and at most the latency timer (2 ms), 2 ms of USB, one
    // slice of the limit (3 ms) and a few round trips more.
    EXPECT_GE(found, 25000u);
    EXPECT_LE(found, 25000u + 10000u);
    EXPECT_GT(I2C_RecoveryCount(handle), recoveries);

    EXPECT_EQ(writeRegister(OTHER, 0x00, {0x42}), FT_OK);
    Bytes back(1, 0);
    EXPECT_EQ(readRegister(OTHER, 0x00, back), FT_OK);
    EXPECT_EQ(back[0], 0x42);

    EXPECT_EQ(I2C_SetStretchLimit(handle, 60000), FT_OK);
    EXPECT_EQ(attempt(), FT_OK);
    expectBusFree();
    // The stop or start that the recovery sends inside the device's byte.
    std::vector<std::string> unexpected;
    for (const auto& warning : adapter::warnings()) {
        if (warning.find("condition inside a byte") == std::string::npos) {
            unexpected.push_back(warning);
        }
    }
    EXPECT_EQ(unexpected, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, StretchLimit,
                         ::testing::Values(LimitCase{"BeforeTheStop", false},
                                           LimitCase{"InsideARead", true}),
                         CaseName{});

TEST_F(Stretch, StretchLimitRefusesWhatItCannotSet) {
    EXPECT_EQ(I2C_SetStretchLimit(nullptr, 25000), FT_INVALID_PARAMETER);
    adapter::load(scenario(TYPE8, REGISTER));
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    EXPECT_EQ(I2C_SetStretchLimit(handle, 25000), FT_INVALID_PARAMETER) << "not initialised";
    ChannelConf conf{100000, 2, STRETCHING};
    ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    adapter::clearLogs();
    for (const uint32_t limit : {0u, 999u, 10000001u}) {
        EXPECT_EQ(I2C_SetStretchLimit(handle, limit), FT_INVALID_PARAMETER) << limit;
    }
    for (const uint32_t limit : {1000u, 10000000u}) {
        EXPECT_EQ(I2C_SetStretchLimit(handle, limit), FT_OK) << limit;
    }
    EXPECT_EQ(adapter::writes(), std::vector<Bytes>{});
}

// ---- A stuck bus ------------------------------------------------------------

struct StuckCase {
    std::string device;
    uint32_t options;
    FT_STATUS status;
};

class RecoverBus : public Stretch, public ::testing::WithParamInterface<StuckCase> {};

// A device left with K bits of its byte to send (K = 1 to 9) is clocked
// through them and the bus ends with a stop, on plain and stretching
// channels; SCL or SDA held for good are told apart. Every recovery counts.
TEST_P(RecoverBus, FreesTheBusOrSaysWhichLineStaysLow) {
    const StuckCase& c = GetParam();
    // A stretching channel frees the bus during its initialisation.
    const bool stretching = c.options != 0;
    const FT_STATUS initStatus = open(TYPE8, busOf({c.device, registerAt(OTHER)}), c.options);
    const bool sclHeld = c.status == I2C_STATUS_SCL_STUCK;
    if (stretching && !sclHeld) {
        EXPECT_EQ(initStatus, c.status);
        EXPECT_EQ(I2C_RecoveryCount(handle), 1u);
    } else if (!stretching) {
        EXPECT_EQ(initStatus, FT_OK);
        EXPECT_EQ(I2C_RecoveryCount(handle), 0u);
    } else {
        EXPECT_EQ(initStatus, I2C_STATUS_SCL_STUCK);  // the wiring check sees it
        return;
    }
    const uint32_t before = I2C_RecoveryCount(handle);
    EXPECT_EQ(I2C_RecoverBus(handle), c.status);
    EXPECT_EQ(I2C_RecoveryCount(handle), before + 1);
    if (c.status == FT_OK) {
        expectBusFree();
        EXPECT_EQ(writeRegister(OTHER, 0x00, {0x42}), FT_OK);
        EXPECT_EQ(I2C_RecoveryCount(handle), before + 1) << "a free bus needs no recovery";
    }
    std::vector<std::string> unexpected;
    for (const auto& warning : adapter::warnings()) {
        const bool held = c.status != FT_OK && warning.find("contention") != std::string::npos;
        if (!held) unexpected.push_back(warning);
    }
    EXPECT_EQ(unexpected, std::vector<std::string>{});
}

std::vector<StuckCase> stuckCases() {
    std::vector<StuckCase> cases;
    for (const uint32_t options : {0u, STRETCHING}) {
        for (int k = 1; k <= 9; ++k) {
            cases.push_back({R"({"kind": "interrupted", "bits_left": )" + std::to_string(k) + "}",
                             options, FT_OK});
        }
        cases.push_back({R"({"kind": "stuck_sda"})", options, I2C_STATUS_SDA_STUCK});
        cases.push_back({R"({"kind": "stuck_scl"})", options, I2C_STATUS_SCL_STUCK});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RecoverBus, ::testing::ValuesIn(stuckCases()));

// A checked transaction that finds the bus held recovers it once, and its
// own bytes go out once, after the recovery.
TEST_F(Stretch, ATransactionFindingTheBusHeldRecoversItOnce) {
    ASSERT_EQ(
        open(TYPE8, busOf({R"({"kind": "interrupted", "bits_left": 5})", registerAt(OTHER)}), 0),
        FT_OK);
    EXPECT_EQ(writeRegister(OTHER, 0x07, {0x99}), FT_OK);
    EXPECT_EQ(I2C_RecoveryCount(handle), 1u);
    unsigned writes = 0;
    for (const auto& event : adapter::busEvents())
        writes += event == "write 0x99 ACK";
    EXPECT_EQ(writes, 1u);
    expectBusFree();
}

// ---- The prescribed tool's functions ----------------------------------------

// I2C_DeviceWrite and I2C_DeviceRead send the same streams on a stretching
// channel as on a plain one: only the initialisation differs.
TEST_F(Stretch, TheToolsFunctionsKeepTheirStreams) {
    std::vector<std::string> warnings;
    const auto run = [&](uint32_t options) {
        EXPECT_EQ(open(TYPE8, REGISTER, options), FT_OK);
        const uint8_t out[] = {0x00, 0x31};
        uint32_t done = 0;
        EXPECT_EQ(I2C_DeviceWrite(handle, DEVICE, 2, out, &done, XFER_START_BIT | XFER_STOP_BIT),
                  FT_OK);
        uint8_t in[2] = {};
        EXPECT_EQ(I2C_DeviceRead(handle, DEVICE, 2, in, &done,
                                 XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE),
                  FT_OK);
        EXPECT_EQ(I2C_DeviceWrite(handle, DEVICE, 2, out, &done,
                                  XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES),
                  FT_OK);
        const auto writes = adapter::writes();
        warnings = adapter::warnings();
        I2C_CloseChannel(handle);
        handle = nullptr;
        return writes;
    };
    const auto plain = run(0);
    const auto plainWarnings = warnings;
    EXPECT_EQ(run(STRETCHING), plain);
    // The streams' own contention on SDA, the same on both.
    EXPECT_EQ(warnings, plainWarnings);
}

}  // namespace
