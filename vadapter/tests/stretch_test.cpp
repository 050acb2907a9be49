// Clock stretching and the engine's adaptive clocking: a device that holds
// SCL pauses an engine wired to follow it, and corrupts the transfer of one
// that clocks on; a clock that never comes back stops the engine until a
// purge and 0x97; a rising edge is sampled before its wait.
#include <set>

#include "harness.h"
#include "hex.h"

namespace vt {
namespace {

using vd2xx::Handle;
using Events = std::vector<std::string>;

// One channel of `type` with the channel keys `wiring` (may be empty) and
// the bus `bus`.
std::string channel(uint32_t type, const std::string& wiring, const std::string& bus) {
    return R"({"devices": [{"type": )" + std::to_string(type) + R"(, "serial": "VT000001")" +
           (wiring.empty() ? "" : ", " + wiring) + R"(, "bus": )" + bus + "}]}";
}

const std::string kWire = R"("scl_on_pin7": true)";
const std::string kWireAndDiode = R"("scl_on_pin7": true, "scl_diode": true)";

// A byte out and its acknowledge read: what the library sends, with the
// acknowledge sampled by 0x22 at the rising edge.
Bytes byteOutNoFlush(uint8_t value) {
    return pins(0x02, 0x13) + Bytes{0x13, 0x07, value} + pins(0x00, 0x11) + Bytes{0x22, 0x00};
}

const char* const kSclContention = "contention on SCL";
const char* const kSdaContention = "contention on SDA";
const char* const kMissed = "clock stretching";
const char* const kStopInByte = "stop condition inside a byte ";

struct StretchCase {
    const char* name;
    uint32_t type;
    std::string wiring;
    Bytes setup;  // after the clock set-up: drive-only-zero, adaptive clocking
    bool delivered;
    std::vector<const char*> warnings;  // in order, each once
};

void PrintTo(const StretchCase& c, std::ostream* os) {
    *os << c.name;
}

class Stretching : public AdapterTest, public ::testing::WithParamInterface<StretchCase> {};

// A register device that stretches 300 us after each acknowledge it gives:
// wired and under adaptive clocking the engine waits for it and the write
// lands; otherwise the chip clocks on, the device misses those bits, and
// the adapter says so. Driving SCL high against it is contention, unless
// the chip only pulls SCL low (drive-only-zero, or the diode).
TEST_P(Stretching, TheEngineWaitsOnlyWhenWiredAndAdaptive) {
    const StretchCase& c = GetParam();
    load(channel(c.type, c.wiring,
                 "[" + registerAt(0x28, R"("stretch_us": 300, "data": "11 11 11")") + "]"));
    const Handle handle = openI2c();
    write(handle, c.setup + Bytes{0x87});
    read(handle, waiting(handle));  // type 4's answers to the commands it lacks
    vd2xx_clear_logs();
    const uint64_t before = nowUs();
    write(handle, startCondition() + byteOutNoFlush(0x50) + byteOutNoFlush(0x00) +
                      byteOutNoFlush(0xA4) + Bytes{0x87});
    const Bytes acks = read(handle, 3);
    // The stop once the device has let go of SCL after its last acknowledge:
    // a read that times out lets 1 ms pass.
    EXPECT_EQ(FT_SetTimeouts(handle, 1, 1), vd2xx::kOk);
    EXPECT_EQ(vd2xx::toHex(read(handle, 1)), "");
    write(handle, stopCondition());
    const Json device = state().at("devices").at(0).at("bus").at("devices").at(0);
    if (c.delivered) {
        EXPECT_EQ(busEvents(),
                  (Events{"start", "addr 0x28 W ACK", "write 0x00 ACK", "write 0xA4 ACK", "stop"}));
        EXPECT_EQ(vd2xx::toHex(acks), "000000");
        EXPECT_EQ(device.at("memory").get<std::string>().substr(0, 6), "a41111");
        EXPECT_GE(nowUs() - before, 2 * 300u + 16 * 100u)
            << "two stretches before the bits that follow them";
    } else {
        EXPECT_NE(device.at("memory").get<std::string>().substr(0, 6), "a41111");
    }
    // Each kind of warning once or more, the kinds compared as a set: a
    // text up to its first colon or parenthesis.
    std::set<std::string> kinds;
    for (const auto& text : warnings())
        kinds.insert(text.substr(0, text.find_first_of(":(")));
    EXPECT_EQ(kinds, std::set<std::string>(c.warnings.begin(), c.warnings.end()));
}

const Bytes kDriveZero = {0x9E, 0x03, 0x00};
const Bytes kAdaptive = {0x96};

INSTANTIATE_TEST_SUITE_P(
    Table, Stretching,
    ::testing::Values(
        StretchCase{"Type8WiredAdaptiveDriveZero", 8, kWire, kDriveZero + kAdaptive, true, {}},
        StretchCase{"Type8WiredAdaptivePushPull", 8, kWire, kAdaptive, true, {kSclContention}},
        StretchCase{"Type6WiredAdaptiveDiode", 6, kWireAndDiode, kAdaptive, true, {}},
        StretchCase{"Type7WiredAdaptiveDiode", 7, kWireAndDiode, kAdaptive, true, {}},
        StretchCase{"Type7WiredAdaptiveNoDiode", 7, kWire, kAdaptive, true, {kSclContention}},
        // The device, out of step, takes the master's stop for one inside a
        // byte, and acknowledges where the chip drives SDA high.
        StretchCase{"Type8WiredNotAdaptive", 8, kWire, kDriveZero, false, {kMissed, kStopInByte}},
        StretchCase{"Type6DiodeNotAdaptive",
                    6,
                    kWireAndDiode,
                    {},
                    false,
                    {kMissed, kStopInByte, kSdaContention}},
        StretchCase{"Type6NeitherWireNorDiode",
                    6,
                    "",
                    {},
                    false,
                    {kMissed, kSclContention, kStopInByte, kSdaContention}},
        // Type 4 has no adaptive clocking: 0x96 is a bad command there.
        StretchCase{"Type4",
                    4,
                    kWire,
                    kAdaptive,
                    false,
                    {kMissed, kSclContention, kStopInByte, kSdaContention}}),
    CaseName{});

using EngineWaits = AdapterTest;

// A clock that never comes back, and a wait on pin 5 that nothing ends, stop
// the engine: nothing more is carried out or answered (reads time out),
// until both queues are purged and 0x97 comes first. A purge alone, or
// 0x97 without the purge, does not do it.
TEST_F(EngineWaits, AStoppedEngineGoesOnOnlyAfterAPurgeAnd0x97) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string bus;
        Bytes stopper;
    };
    const Bytes clockPulse = {0x8E, 0x00};
    for (const Case& c : {
             Case{"stuck SCL, adaptive", 8, R"([{"kind": "stuck_scl"}])", Bytes{0x96} + clockPulse},
             // Pin 7 unwired reads high: the falling edge never comes back.
             Case{"adaptive without the wire", 6, "[]", Bytes{0x96} + clockPulse},
             Case{"0x89 on an input pin 5", 8, "[]", {0x89}},
             Case{"0x89 on type 4", 4, "[]", {0x89}},
             Case{"0x88 on pin 5 driven low", 7, "[]", pins(0x00, 0x20) + Bytes{0x88}},
         }) {
        SCOPED_TRACE(c.name);
        load(channel(c.type, c.type == 6 ? "" : kWire, c.bus));
        const Handle handle = openMpsse();  // read timeout 5 s
        write(handle, c.stopper + Bytes{0x81, 0x87});
        const uint64_t before = nowUs();
        EXPECT_EQ(read(handle, 1), Bytes{}) << "no reply after the stop";
        EXPECT_GE(nowUs() - before, 5000000u);
        EXPECT_LE(nowUs() - before, 5001000u) << "the read's timeout, no more";
        EXPECT_FALSE(engine().at("waiting").is_null());
        write(handle, {0x97, 0x81, 0x87});
        EXPECT_EQ(FT_Purge(handle, 1), vd2xx::kOk);
        write(handle, {0x97, 0x81, 0x87});
        EXPECT_EQ(waiting(handle), 0u) << "a purge of one queue only";
        EXPECT_EQ(FT_Purge(handle, 2), vd2xx::kOk);
        write(handle, {0x81, 0x97, 0x87});
        EXPECT_EQ(waiting(handle), 0u) << "0x97 not the first byte after the purges";
        EXPECT_EQ(FT_Purge(handle, 3), vd2xx::kOk);
        write(handle, {0x97, 0x81, 0x87});
        // Type 4 lacks 0x97 and answers it as a bad command, going on.
        const Bytes reply = read(handle, c.type == 4 ? 3 : 1);
        ASSERT_EQ(reply.size(), c.type == 4 ? 3u : 1u);
        if (c.type == 4) {
            EXPECT_EQ(vd2xx::toHex(Bytes(reply.begin(), reply.begin() + 2)), "fa97");
        }
        EXPECT_TRUE(engine().at("waiting").is_null());
        EXPECT_EQ(engine().at("adaptive"), false);
        EXPECT_EQ(notes().size(), 1u) << "the stop is noted once";
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

// A device that stretches before a byte it sends puts its first bit on SDA
// only as it lets go of SCL. 0x22 samples at the rising edge the engine
// drives, before the wait: its first bit is the level before (the address
// acknowledge, low). 0x26 samples at the falling edge, after the wait, and
// reads right; so does 0x22 when the device does not stretch.
TEST_F(EngineWaits, ARisingEdgeIsSampledBeforeItsWait) {
    struct Case {
        uint8_t opcode;
        unsigned stretchUs;
        const char* read;
    };
    for (const Case& c : {Case{0x22, 200, "55"}, Case{0x26, 200, "d5"}, Case{0x22, 0, "d5"}}) {
        SCOPED_TRACE(std::to_string(c.opcode) + " " + std::to_string(c.stretchUs));
        load(channel(
            8, kWire,
            "[" +
                registerAt(0x28, R"("data": "d5", "stretch_us": )" + std::to_string(c.stretchUs)) +
                "]"));
        const Handle handle = openI2c();
        write(handle, Bytes{0x9E, 0x03, 0x00, 0x96} + startCondition() + byteOutNoFlush(0x51) +
                          pins(0x00, 0x11) + Bytes{c.opcode, 0x07, 0x87});
        EXPECT_EQ(vd2xx::toHex(read(handle, 2)), std::string("00") + c.read);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

// The clocks without data give n+1 pulses (0x8E n) and 8 (1 + count) pulses
// (0x8F low high), counted here by a device left with nine bits to go, and
// take a bit time each. Type 4 lacks them and adaptive clocking.
TEST_F(EngineWaits, ClocksWithoutDataGiveTheirPulsesOnTheChipsThatHaveThem) {
    struct Case {
        Bytes command;
        unsigned pulses;
    };
    for (uint32_t type : {6u, 7u, 8u}) {
        for (const Case& c : {Case{{0x8E, 0x00}, 1}, Case{{0x8E, 0x07}, 8},
                              Case{{0x8F, 0x00, 0x00}, 8}, Case{{0x8F, 0x01, 0x00}, 16}}) {
            SCOPED_TRACE(std::to_string(type) + ": " + vd2xx::toHex(c.command));
            load(channel(type, "", R"([{"kind": "interrupted", "bits_left": 9}])"));
            const Handle handle = openMpsse();
            // SCL driven low, SDA released, 1 MHz bit clock: a pulse is 1 us.
            write(handle, pins(0x00, 0x01) + Bytes{0x8A, 0x86, 0x1D, 0x00});
            const uint64_t before = vd2xx_modeled_time_ns();
            write(handle, c.command);
            const uint64_t took = vd2xx_modeled_time_ns() - before;
            const unsigned left = c.pulses >= 9 ? 0 : 9 - c.pulses;
            EXPECT_EQ(state().at("devices").at(0).at("bus").at("devices").at(0).at("bits_left"),
                      left);
            EXPECT_GE(took, c.pulses * 1000u);
            EXPECT_LE(took, c.pulses * 1000u + 125000u + 1000u) << "a USB frame and the commands";
            EXPECT_EQ(warnings(), std::vector<std::string>{});
        }
    }
    load(channel(4, "", "[]"));
    const Handle handle = openMpsse();
    write(handle, {0x8E, 0x8F, 0x96, 0x97, 0x87});
    EXPECT_EQ(vd2xx::toHex(read(handle, 8)), "fa8efa8ffa96fa97");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A device left in the middle of a byte holds SDA low until it has seen its
// K pulses, whatever K: one pulse short it still holds it.
TEST_F(EngineWaits, AnInterruptedDeviceLetsGoAfterItsPulses) {
    for (unsigned k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        load(
            channel(8, "", R"([{"kind": "interrupted", "bits_left": )" + std::to_string(k) + "}]"));
        const Handle handle = openMpsse();
        write(handle, pins(0x01, 0x01) + Bytes{0x81});
        for (unsigned pulse = 0; pulse < k; ++pulse)
            write(handle, pins(0x00, 0x01) + pins(0x01, 0x01) + Bytes{0x81});
        write(handle, pins(0x00, 0x01) + Bytes{0x81, 0x87});
        const Bytes levels = read(handle, k + 2);
        ASSERT_EQ(levels.size(), k + 2);
        for (unsigned i = 0; i < k; ++i)
            EXPECT_EQ(levels[i] & 0x02, 0) << "after " << i << " pulses";
        EXPECT_EQ(levels[k] & 0x02, 0) << "SCL high after the last rise";
        EXPECT_EQ(levels[k + 1] & 0x02, 0x02) << "after the last fall";
        EXPECT_EQ(state().at("devices").at(0).at("bus").at("devices").at(0).at("bits_left"), 0);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
}

// "data_valid_ns" on a device, or for all at the top level: the device's
// next bit shows on SDA that long after SCL falls. A bit sampled earlier
// reads the old level; one that comes while SCL is high moves SDA there.
TEST_F(EngineWaits, ADevicesDataIsValidOnlyAfterItsTime) {
    struct Case {
        const char* name;
        std::string device, top;
        uint16_t divisor;  // 30 MHz base
        const char* read;
        std::vector<std::string> warnings;
    };
    const std::string late = "a device changed SDA while SCL was high";
    const std::string stopInByte = "stop condition inside a byte (after 2 bits)";
    for (const Case& c : {
             Case{"none", "", "", 0, "0055", {}},
             // 1 MHz: SCL low 0.5 us, high 0.5 us. Valid after 0.3 us: in time.
             Case{"in time", R"(, "data_valid_ns": 300)", "", 29, "0055", {}},
             // Valid after 0.7 us: the address acknowledge reads as a
             // not-acknowledge and each data bit as the one before, and every
             // change comes while SCL is high, which the bus sees as starts
             // and stops.
             Case{"late", R"(, "data_valid_ns": 700)", "", 29, "012a", {late, stopInByte}},
             Case{"late for all", "", R"(, "data_valid_ns": 700)", 29, "012a", {late, stopInByte}},
             Case{"own time first",
                  R"(, "data_valid_ns": 0)",
                  R"(, "data_valid_ns": 700)",
                  29,
                  "0055",
                  {}},
         }) {
        SCOPED_TRACE(c.name);
        std::string scenario =
            channel(8, "", "[" + registerAt(0x28, R"("data": "55")" + c.device) + "]");
        scenario.insert(scenario.size() - 1, c.top);
        load(scenario);
        const Handle handle = openMpsse();
        write(handle, Bytes{0x8A, 0x86, static_cast<uint8_t>(c.divisor), 0x00, 0x9E, 0x03, 0x00} +
                          pins(0x03, 0x03) + startCondition() + byteOutNoFlush(0x51) +
                          pins(0x00, 0x11) + Bytes{0x22, 0x07, 0x87});
        EXPECT_EQ(vd2xx::toHex(read(handle, 2)), c.read);
        std::set<std::string> kinds;
        for (const auto& text : warnings())
            kinds.insert(text);
        EXPECT_EQ(kinds, std::set<std::string>(c.warnings.begin(), c.warnings.end()));
    }
}

}  // namespace
}  // namespace vt
