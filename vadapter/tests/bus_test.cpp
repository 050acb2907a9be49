// The I2C bus: transactions decoded from the library's streams, the order in
// which one pin command that moves both lines settles, contention, a stuck
// line, and a master that acknowledges the last byte of a read.
#include <algorithm>

#include "harness.h"
#include "hex.h"
#include "observer_text.h"

namespace vt {
namespace {

using vd2xx::Handle;
using Events = std::vector<std::string>;

// The fast path's address and data blocks: no send-immediate inside.
Bytes fastByteOut(uint8_t value) {
    return pins(0x02, 0x13) + Bytes{0x13, 0x07, value} + pins(0x00, 0x11) + Bytes{0x22, 0x00};
}

using Bus = AdapterTest;

TEST_F(Bus, AWriteTransactionInOneStreamDecodesAndReachesTheDevice) {
    load(oneDevice(8, "[" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    write(handle, startCondition() + fastByteOut(0x50) + fastByteOut(0x10) + fastByteOut(0xAB) +
                      fastByteOut(0xCD) + stopCondition());
    EXPECT_EQ(busEvents(), (Events{"start", "addr 0x28 W ACK", "write 0x10 ACK", "write 0xAB ACK",
                                   "write 0xCD ACK", "stop"}));
    EXPECT_EQ(vd2xx::toHex(read(handle, 4)), "00000000") << "four acknowledges, bit 0 clear";
    const Json device = state().at("devices").at(0).at("bus").at("devices").at(0);
    EXPECT_EQ(device.at("memory").get<std::string>().substr(0x10 * 2, 4), "abcd");
    EXPECT_EQ(device.at("pointer"), 0x12);
    EXPECT_EQ(state().at("devices").at(0).at("bus").at("sda"), 1) << "released after the stop";
}

TEST_F(Bus, AReadTransactionByteByByteDecodesWithTheMastersAnswers) {
    load(oneDevice(8, "[" + registerAt(0x28, R"("data": "00 11 22 33")") + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    write(handle, startCondition() + byteOut(0x50) + byteOut(0x02) + startCondition() +
                      byteOut(0x51) + byteIn(true) + byteIn(false) + stopCondition());
    EXPECT_EQ(busEvents(), (Events{"start", "addr 0x28 W ACK", "write 0x02 ACK", "restart",
                                   "addr 0x28 R ACK", "read 0x22 ACK", "read 0x33 NACK", "stop"}));
    EXPECT_EQ(vd2xx::toHex(read(handle, 5)), "0000002233");
    // Only the read address byte, which ends in 1, meets the device's acknowledge.
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].rfind("contention on SDA", 0), 0u);
}

// "nack_byte": k refuses the k-th byte of every write (the pointer byte is
// the first) and every byte after it; none of them is stored, and the next
// transaction is served as usual.
TEST_F(Bus, ARegisterDeviceRefusesTheConfiguredByteOfAWrite) {
    struct Case {
        unsigned nackByte;
        Events writes;
        const char* memory;  // bytes 0x10 to 0x12 afterwards
        const char* acks;    // the master's view: address, then the three bytes
    };
    for (const Case& c : {
             Case{1,
                  {"write 0x10 NACK", "write 0xAB NACK", "write 0xCD NACK"},
                  "000000",
                  "00010101"},
             Case{
                 2, {"write 0x10 ACK", "write 0xAB NACK", "write 0xCD NACK"}, "000000", "00000101"},
             Case{3, {"write 0x10 ACK", "write 0xAB ACK", "write 0xCD NACK"}, "ab0000", "00000001"},
             Case{4, {"write 0x10 ACK", "write 0xAB ACK", "write 0xCD ACK"}, "abcd00", "00000000"},
         }) {
        SCOPED_TRACE(c.nackByte);
        load(oneDevice(
            8, "[" + registerAt(0x28, R"("nack_byte": )" + std::to_string(c.nackByte)) + "]"));
        const Handle handle = openI2c();
        vd2xx_clear_logs();
        write(handle, startCondition() + byteOut(0x50) + byteOut(0x10) + byteOut(0xAB) +
                          byteOut(0xCD) + stopCondition());
        // A one-byte write sets the pointer when the first byte is accepted;
        // the read that follows shows the memory from there.
        write(handle, startCondition() + byteOut(0x51) + byteIn(false) + stopCondition());
        Events expected = {"start", "addr 0x28 W ACK"};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        expected.insert(expected.end(), {"stop", "start", "addr 0x28 R ACK"});
        const auto seen = busEvents();
        ASSERT_GE(seen.size(), expected.size());
        EXPECT_EQ(Events(seen.begin(), seen.begin() + static_cast<long>(expected.size())),
                  expected);
        EXPECT_EQ(vd2xx::toHex(read(handle, 4)), c.acks);
        const Json device = state().at("devices").at(0).at("bus").at("devices").at(0);
        EXPECT_EQ(device.at("memory").get<std::string>().substr(0x10 * 2, 6), c.memory);
    }
}

TEST_F(Bus, AnAddressNobodyAnswersIsNotAcknowledged) {
    load(oneDevice(8, "[" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    write(handle, startCondition() + byteOut(0x66) + stopCondition());
    EXPECT_EQ(busEvents(), (Events{"start", "addr 0x33 W NACK", "stop"}));
    EXPECT_EQ(read(handle, 1), Bytes{0x01});
}

// One 0x80 command that moves both lines: a falling SCL falls first, a
// rising SCL rises last, so only an SDA move with SCL high at rest is a
// start or stop.
struct SettleCase {
    const char* name;
    uint8_t from, to;  // pin values, direction 0x13
    Events events;
};

// Without it GoogleTest prints the case's raw bytes, padding included.
void PrintTo(const SettleCase& c, std::ostream* os) {
    *os << c.name;
}

class LineSettling : public AdapterTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(LineSettling, FollowsSetupAndHoldOrder) {
    const SettleCase& c = GetParam();
    load(oneDevice(8, "[" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();  // idle: both high
    write(handle, pins(c.from, 0x13));
    vd2xx_clear_logs();
    write(handle, pins(c.to, 0x13));
    EXPECT_EQ(busEvents(), c.events);
    EXPECT_TRUE(warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSettling,
    ::testing::Values(SettleCase{"BothFall", 0x03, 0x00, {}},
                      SettleCase{"BothRise", 0x00, 0x03, {}},
                      SettleCase{"SclFallsSdaRises", 0x01, 0x02, {}},
                      SettleCase{"SclRisesSdaFalls", 0x02, 0x01, {}},
                      SettleCase{"SdaFallsUnderHighScl", 0x03, 0x01, {"start"}},
                      SettleCase{"SdaRisesUnderHighScl", 0x01, 0x03, {"stop"}}),
    CaseName());

TEST_F(Bus, TheChipDrivingHighAgainstAnAcknowledgeIsContention) {
    struct Case {
        Bytes setup;
        uint8_t data;
        size_t warnings;
    };
    // A byte that ends in 1 leaves the data pin driving high while the
    // device already pulls its acknowledge low, unless drive-only-zero is on.
    for (const Case& c :
         {Case{{}, 0x01, 1}, Case{{}, 0x02, 0}, Case{{0x9E, 0x07, 0x00}, 0x01, 0}}) {
        SCOPED_TRACE(c.data);
        load(oneDevice(8, "[" + registerAt(0x28) + "]"));
        const Handle handle = openI2c();
        write(handle, c.setup);
        vd2xx_clear_logs();
        write(handle, startCondition() + fastByteOut(0x50) + fastByteOut(c.data) + stopCondition());
        EXPECT_EQ(busEvents(), (Events{"start", "addr 0x28 W ACK",
                                       c.data == 1 ? "write 0x01 ACK" : "write 0x02 ACK", "stop"}));
        ASSERT_EQ(warnings().size(), c.warnings);
        if (c.warnings > 0) {
            EXPECT_EQ(warnings()[0].rfind("contention on SDA", 0), 0u);
        }
    }
}

TEST_F(Bus, AStuckSdaLineHidesEveryConditionAndLooksLikeAnAcknowledge) {
    load(oneDevice(8, R"([{"kind": "stuck_sda"}, )" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    EXPECT_EQ(state().at("devices").at(0).at("bus").at("sda"), 0);
    write(handle, startCondition() + byteOut(0x50) + stopCondition() + pins(0x00, 0x11) +
                      Bytes{0x22, 0x07, 0x87});
    EXPECT_TRUE(busEvents().empty()) << busEvents().front();
    EXPECT_EQ(vd2xx::toHex(read(handle, 2)), "0000");
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings()[0].rfind("contention on SDA", 0), 0u);
}

// The chip reads SCL low (0x81, bit 0), its clock reaches no device, and
// driving SCL high against the fault is contention.
TEST_F(Bus, AStuckSclLineStopsEveryTransaction) {
    load(oneDevice(8, R"([{"kind": "stuck_scl"}, )" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    EXPECT_EQ(state().at("devices").at(0).at("bus").at("scl"), 0);
    write(handle, Bytes{0x81, 0x87});
    EXPECT_EQ(read(handle, 1), Bytes{0xFE}) << "SCL low, SDA and the other pins high";
    write(handle, startCondition() + byteOut(0x50) + stopCondition());
    EXPECT_TRUE(busEvents().empty()) << busEvents().front();
    EXPECT_EQ(read(handle, 1), Bytes{0x01}) << "nobody acknowledges";
    // The episode that began with the idle bus of openI2c lasts through the
    // transaction's clock pulses until the stop lets go of the lines; driving
    // SCL high again begins the next.
    EXPECT_TRUE(warnings().empty()) << warnings().front();
    write(handle, pins(0x03, 0x13));
    EXPECT_EQ(warnings(),
              (Events{"contention on SCL: the chip drives it high while a device pulls it low"}));
}

TEST_F(Bus, AMasterThatAcknowledgesTheLastByteLeavesTheDeviceDriving) {
    struct Case {
        const char* data;  // the byte read and the one after it
        Events events;
        const char* warning;
    };
    // Next byte begins with 1: SDA is free and the start works (flagged).
    // Next byte begins with 0: the device holds SDA low, no start happens.
    for (const Case& c :
         {Case{"81 80",
               {"start", "addr 0x28 R ACK", "read 0x81 ACK", "restart"},
               "the master acknowledged the last byte read (0x81) and then sent a start"},
          Case{"81 00",
               {"start", "addr 0x28 R ACK", "read 0x81 ACK"},
               "contention on SDA: the chip drives it high while a device pulls it low (the "
               "device sends the next byte: the master acknowledged the last one)"}}) {
        SCOPED_TRACE(c.data);
        load(oneDevice(8,
                       "[" + registerAt(0x28, std::string(R"("data": ")") + c.data + "\"") + "]"));
        const Handle handle = openI2c();
        vd2xx_clear_logs();
        write(handle, startCondition() + byteOut(0x51) + byteIn(true) + startCondition());
        EXPECT_EQ(busEvents(), c.events);
        const auto seen = warnings();
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.warning), seen.end())
            << (seen.empty() ? "no warning" : seen.back());
    }
}

TEST_F(Bus, EachChannelHasItsOwnBus) {
    load(R"({"devices": [{"type": 6, "locid": 17},
                         {"type": 6, "locid": 18, "bus": [)" +
         registerAt(0x28) + "]}]}");
    const Handle first = openI2c(0);
    const Handle second = openI2c(1);
    vd2xx_clear_logs();
    const Bytes probe = startCondition() + byteOut(0x50) + stopCondition();
    write(first, probe);
    write(second, probe);
    EXPECT_EQ(read(first, 1), Bytes{0x01});
    EXPECT_EQ(read(second, 1), Bytes{0x00});
    EXPECT_EQ(busEvents(),
              (Events{"start", "addr 0x28 W NACK", "stop", "start", "addr 0x28 W ACK", "stop"}));
    // The time of the second channel's events names the channel.
    std::vector<bool> onSecond;
    for (const auto& line : observer_text::lines(vd2xx_transcript())) {
        onSecond.push_back(line.substr(0, line.find(' ')).find("@1") != std::string::npos);
    }
    EXPECT_EQ(onSecond, (std::vector<bool>{false, false, false, true, true, true}));
}

TEST_F(Bus, AStartInsideAByteIsFlagged) {
    load(oneDevice(8, "[" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    write(handle, startCondition() + pins(0x02, 0x13) + Bytes{0x13, 0x03, 0xA0} + pins(0x03, 0x13) +
                      pins(0x01, 0x13));
    EXPECT_EQ(busEvents(), (Events{"start", "restart"}));
    EXPECT_EQ(warnings(), (Events{"start condition inside a byte (after 5 bits)"}));
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A master's acknowledge sent with 0x12, whose data changes on the rising
// clock edge, holds only with three-phase clocking, which keeps the data valid
// where the device samples it. Sent with 0x13 (data set while the clock is
// low) it holds either way.
TEST_F(Bus, MastersAcknowledgeWithRisingEdgeDataNeedsThreePhaseClocking) {
    struct Case {
        bool threePhase;
        uint8_t ackOpcode;
        Events events;
    };
    const Events clean = {"start", "addr 0x28 R ACK", "read 0x11 ACK", "read 0x22 NACK", "stop"};
    for (const Case& c : {
             Case{true, 0x12, clean},
             // SDA falls while SCL is high: the device sees not-acknowledge and a
             // repeated start, and takes the next bits for an address.
             Case{false,
                  0x12,
                  {"start", "addr 0x28 R ACK", "read 0x11 NACK", "restart", "addr 0x7F R NACK",
                   "stop"}},
             Case{true, 0x13, clean},
             Case{false, 0x13, clean},
         }) {
        SCOPED_TRACE(testing::Message() << "three-phase " << c.threePhase << ", opcode 0x"
                                        << std::hex << int{c.ackOpcode});
        load(oneDevice(8, "[" + registerAt(0x28, R"("data": "11 22")") + "]"));
        const Handle handle = openI2c();
        if (!c.threePhase) write(handle, Bytes{0x8D});
        vd2xx_clear_logs();
        Bytes ack = byteIn(true), nack = byteIn(false);
        ack[ack.size() - 3] = nack[nack.size() - 3] = c.ackOpcode;
        write(handle, startCondition() + byteOut(0x51) + ack + nack + stopCondition());
        EXPECT_EQ(busEvents(), c.events);
        // The read address byte ends in 1 and meets the device's acknowledge;
        // a clean read shows nothing else.
        if (c.events == clean) {
            EXPECT_EQ(vd2xx::toHex(read(handle, 3)), "001122");
            ASSERT_EQ(warnings().size(), 1u);
            EXPECT_EQ(warnings()[0].rfind("contention on SDA: the chip drives it high", 0), 0u);
        }
    }
}

// An upper pin appears in the transcript when its level changes, and only then:
// writes that repeat the levels add nothing, and a write that changes some pins
// names just those.
TEST_F(Bus, UpperPinsAreReportedWhenTheirLevelChanges) {
    load(oneDevice(8, "[]"));
    const Handle handle = openI2c();  // every upper pin an input, reading high
    write(handle, upperPins(0x00, 0x01) + upperPins(0x00, 0x01));
    write(handle, upperPins(0x01, 0x01) + upperPins(0x01, 0x01));
    write(handle, upperPins(0x35, 0xFF));  // pins 1, 3, 6 and 7 go low
    write(handle, upperPins(0x00, 0x00));  // all inputs again: those four rise
    EXPECT_EQ(FT_ResetDevice(handle), vd2xx::kOk);
    Events upper;
    for (const auto& event : events()) {
        if (event.rfind("upper", 0) == 0) upper.push_back(event);
    }
    EXPECT_EQ(upper,
              (Events{"upper0 low", "upper0 high", "upper1 low", "upper3 low", "upper6 low",
                      "upper7 low", "upper1 high", "upper3 high", "upper6 high", "upper7 high"}));
}

// Length bytes above 7 do not exist for the bit commands: the engine uses the
// low three bits and the adapter says so.
TEST_F(Bus, BitCommandLengthAboveSevenUsesItsLowThreeBits) {
    load(oneDevice(8, "[" + registerAt(0x28) + "]"));
    const Handle handle = openI2c();
    vd2xx_clear_logs();
    write(handle, startCondition() + pins(0x02, 0x13) + Bytes{0x13, 0x0F, 0x50} + pins(0x00, 0x11) +
                      Bytes{0x22, 0x00, 0x87} + stopCondition());
    EXPECT_EQ(busEvents(), (Events{"start", "addr 0x28 W ACK", "stop"}));
    EXPECT_EQ(read(handle, 1), Bytes{0x00});
    EXPECT_EQ(warnings(), (Events{"bit command with length byte 15: only 0 to 7 (1 to 8 bits) "
                                  "exist; its low three bits are used"}));
}

}  // namespace
}  // namespace vt
