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

}  // namespace
}  // namespace vt
