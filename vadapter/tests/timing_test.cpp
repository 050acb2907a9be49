// The check of the bus's timing minimums ("check_timing": true): a master
// that keeps every minimum draws no warning in any mode, each minimum that a
// stream breaks is reported once per transaction with the time measured,
// the mode follows the engine's bit rate, and the check is off by default.
#include "harness.h"

namespace vt {
namespace {

using Events = std::vector<std::string>;

// One pin command lasts 50 ns on a type 8 chip (three 60 MHz cycles): a
// level set by the first of n equal commands lasts n * 50 ns.
Bytes level(uint8_t value, unsigned ns) {
    return repeat(pins(value, 0x13), static_cast<int>((ns + 49) / 50));
}

// The engine's clock on type 8 with divide-by-5 off: 30 MHz / (1 + divisor).
Bytes clock(uint16_t divisor, bool threePhase) {
    return Bytes{0x8A, 0x86, static_cast<uint8_t>(divisor), static_cast<uint8_t>(divisor >> 8),
                 static_cast<uint8_t>(threePhase ? 0x8C : 0x8D)};
}

// How long the hand-made parts of the transaction hold their levels, in ns;
// the bits themselves are shifted at the engine's rate.
struct Holds {
    unsigned startHold = 5000, startSetUp = 5000, stopSetUp = 5000, busFree = 5000;
    unsigned low = 5000;          // SCL low before the hand-made rises
    bool sdaWithSclRise = false;  // the stop's SDA falls in the command that raises SCL
};

// A byte that ends in 0 (no contention with the acknowledge), then the
// acknowledge bit read with SDA released.
Bytes byteAndAck(uint8_t value) {
    return pins(0x00, 0x13) + Bytes{0x13, 0x07, value} + pins(0x00, 0x11) + Bytes{0x22, 0x00};
}

// start, 0x28 W, 0xA4, repeated start, 0x28 W, stop, bus free, start, 0x28 W,
// stop: every condition the check judges, in two transactions (a broken
// minimum is reported once in each). The stop's own command is the first
// 50 ns of the bus free time.
Bytes transaction(const Holds& h) {
    const Bytes start = level(0x01, h.startHold) + level(0x00, h.low);
    const Bytes stop =
        level(h.sdaWithSclRise ? 0x02 : 0x00, h.low) + level(0x01, h.stopSetUp) + pins(0x03, 0x13);
    return level(0x03, 5000) + start + byteAndAck(0x50) + byteAndAck(0xA4) + level(0x02, h.low) +
           level(0x03, h.startSetUp) + start + byteAndAck(0x50) + stop +
           level(0x03, h.busFree - 50) + start + byteAndAck(0x50) + stop;
}

struct TimingCase {
    const char* name;
    uint16_t divisor;
    bool threePhase;
    Holds holds;
    Events warnings;
    bool checked = true;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

Holds with(unsigned Holds::*field, unsigned ns) {
    Holds h;
    h.*field = ns;
    return h;
}

class Timing : public AdapterTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(Timing, WarnsOfEachMinimumTheStreamBreaks) {
    const TimingCase& c = GetParam();
    load(oneDevice(8, "[" + registerAt(0x28) + "]", c.checked ? R"("check_timing": true)" : ""));
    const vd2xx::Handle handle = openMpsse();
    write(handle, clock(c.divisor, c.threePhase) + pins(0x03, 0x13));
    vd2xx_clear_logs();
    write(handle, transaction(c.holds));
    EXPECT_EQ(busEvents(), (Events{"start", "addr 0x28 W ACK", "write 0xA4 ACK", "restart",
                                   "addr 0x28 W ACK", "stop", "start", "addr 0x28 W ACK", "stop"}));
    EXPECT_EQ(warnings(), c.warnings);
}

// 100 kHz: divisor 299; 400 kHz: 74, or 49 with three-phase clocking;
// 1 MHz: 29; 1.5 MHz: 19.
INSTANTIATE_TEST_SUITE_P(
    Table, Timing,
    ::testing::Values(
        TimingCase{"CleanStandard", 299, false, {}, {}}, TimingCase{"CleanFast", 49, true, {}, {}},
        TimingCase{"CleanFastPlus", 29, false, {}, {}},
        TimingCase{"StartHold",
                   299,
                   false,
                   with(&Holds::startHold, 1000),
                   {"timing: start hold 1000 ns, standard mode needs at least 4000 ns",
                    "timing: start hold 1000 ns, standard mode needs at least 4000 ns"}},
        // The same hold is enough for fast mode.
        TimingCase{"StartHoldEnoughForFastMode", 49, true, with(&Holds::startHold, 1000), {}},
        TimingCase{"StartHoldUnchecked", 299, false, with(&Holds::startHold, 1000), {}, false},
        TimingCase{"RepeatedStartSetUp",
                   299,
                   false,
                   with(&Holds::startSetUp, 500),
                   {"timing: start set-up 500 ns, standard mode needs at least 4700 ns"}},
        TimingCase{"StopSetUp",
                   29,
                   false,
                   with(&Holds::stopSetUp, 200),
                   {"timing: stop set-up 200 ns, fast mode plus needs at least 260 ns",
                    "timing: stop set-up 200 ns, fast mode plus needs at least 260 ns"}},
        TimingCase{"BusFree",
                   49,
                   true,
                   with(&Holds::busFree, 1000),
                   {"timing: bus free 1000 ns, fast mode needs at least 1300 ns"}},
        // 400 ns of hand-made low after the acknowledge bit, the command that
        // raises SCL and the device letting go of SDA (one 60 MHz cycle).
        TimingCase{"SclLowBeforeAHandMadeRise",
                   29,
                   false,
                   with(&Holds::low, 400),
                   {"timing: SCL low 466 ns, fast mode plus needs at least 500 ns",
                    "timing: SCL low 466 ns, fast mode plus needs at least 500 ns"}},
        // SDA falls a quarter master-clock cycle before SCL rises.
        TimingCase{"DataSetUp",
                   299,
                   false,
                   Holds{.sdaWithSclRise = true},
                   {"timing: data set-up 4 ns, standard mode needs at least 250 ns",
                    "timing: data set-up 4 ns, standard mode needs at least 250 ns"}},
        // Half of a 2.5 us bit is low: short of fast mode's 1.3 us, in every
        // transaction. Three-phase clocking keeps SCL high for a third of the
        // bit: 3.33 us at 100 kHz.
        TimingCase{"SclLowAt400kHzWithoutThreePhase",
                   74,
                   false,
                   {},
                   {"timing: SCL low 1250 ns, fast mode needs at least 1300 ns",
                    "timing: SCL low 1250 ns, fast mode needs at least 1300 ns"}},
        TimingCase{"SclHighAt100kHzWithThreePhase",
                   199,
                   true,
                   {},
                   {"timing: SCL high 3333 ns, standard mode needs at least 4000 ns",
                    "timing: SCL high 3333 ns, standard mode needs at least 4000 ns"}},
        TimingCase{"FasterThanFastModePlus",
                   19,
                   false,
                   {},
                   {"timing: SCL at 1500 kHz is faster than fast mode plus allows (1000 kHz); "
                    "checked against fast mode plus",
                    "timing: SCL low 333 ns, fast mode plus needs at least 500 ns",
                    "timing: SCL at 1500 kHz is faster than fast mode plus allows (1000 kHz); "
                    "checked against fast mode plus",
                    "timing: SCL low 333 ns, fast mode plus needs at least 500 ns"}}),
    CaseName());

}  // namespace
}  // namespace vt
