// The MPSSE engine: each opcode's effect on the pins, the replies and the
// clock; commands split over writes; the commands each chip type lacks;
// the reply buffer with send-immediate, the latency timer and full packets.
#include <cstdio>

#include "harness.h"
#include "hex.h"

namespace vt {
namespace {

using vd2xx::Handle;

// One row of the opcode table. The writes go out one by one to a fresh engine, so a row with two
// writes also fixes how a command survives the gap between them. The last write must end on a
// complete command: the closing 0x87 would otherwise be taken as a parameter.
struct OpcodeCase {
    const char* name;
    uint32_t type;
    std::string bus;
    std::vector<Bytes> writes;  // after FT_SetBitMode(h, 0, 2)
    // Lower-case hex, two digits per byte. A refused opcode answers with the pair fa and the
    // opcode, so 0xAA gives "faaa".
    const char* replies;        // everything the engine answered, in order
    std::vector<std::pair<const char*, Json>> engineState;  // JSON pointer into "engine"
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of a dump of the struct's bytes.
void PrintTo(const OpcodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Opcodes : public AdapterTest, public ::testing::WithParamInterface<OpcodeCase> {};

// Runs one row from a new scenario to the engine state it must end in. Replies are compared as one
// hex string, which checks their order and number together with their values.
TEST_P(Opcodes, ActOnPinsRepliesAndClock) {
    const OpcodeCase& c = GetParam();
    load(oneDevice(c.type, c.bus, R"("comment": "the echo of 0xAB flushes the replies")"));
    const Handle handle = openMpsse();
    for (const Bytes& bytes : c.writes)
        write(handle, bytes);
    // Pushes out replies that do not fill a packet. It goes in a write of its own, so the rows
    // need not carry it.
    write(handle, {0x87});
    // Asks for more bytes than any row answers. The read therefore returns short, and a surplus
    // reply would show up in the comparison instead of staying in the queue.
    EXPECT_EQ(vd2xx::toHex(read(handle, 64)), c.replies);
    const Json engineState = engine();
    for (const auto& [pointer, value] : c.engineState) {
        // at() throws when the pointer leads nowhere, so a row that expects nullptr demands a key
        // that is present and holds JSON null, not a key that is absent.
        EXPECT_EQ(engineState.at(Json::json_pointer(pointer)), value) << pointer;
    }
}

// A bus whose data line reads 0 even while the chip drives it to 1. With value 0x03 and direction
// 0x13 the low pins read e9 = 1110 1001: bit 0 is high as driven, but bit 1 is low, and so is the
// input at bit 2 that follows the same line.
const std::string kStuck = R"([{"kind": "stuck_sda"}])";

// Released pins read 1: direction 0x13 with value 0 gives e8, where bits 0, 1 and 4 are driven low
// and bit 2 follows bit 1. Shift lengths are sent less one: 22 07 reads eight bits (ff), 22 02
// reads three, placed at the bottom (07). Output goes top bit first, so 0xA5 leaves its lowest
// bit, 1, on the data pin, and two bits of 0x40 are 0 then 1; both end with low value 0x02. In the
// loopback row only the middle read sees the driven 1, hence 00 01 00.
INSTANTIATE_TEST_SUITE_P(
    Table, Opcodes,
    ::testing::Values(
        OpcodeCase{"SetLowPins",
                   8,
                   "[]",
                   {{0x80, 0x13, 0x13}},
                   "",
                   {{"/low/value", 0x13}, {"/low/direction", 0x13}}},
        OpcodeCase{"ReadLowPinsDriven", 8, "[]", {{0x80, 0x00, 0x13, 0x81}}, "e8", {}},
        OpcodeCase{"ReadLowPinsReleased", 8, "[]", {{0x80, 0x00, 0x00, 0x81}}, "ff", {}},
        OpcodeCase{"ReadLowPinsOverpowered", 8, kStuck, {{0x80, 0x03, 0x13, 0x81}}, "e9", {}},
        OpcodeCase{"SetAndReadHighPins",
                   8,
                   "[]",
                   {{0x82, 0x05, 0x0F, 0x83}},
                   "f5",
                   {{"/high/value", 0x05}, {"/high/direction", 0x0F}}},
        OpcodeCase{"LoopbackReadsTheDataOutput",
                   8,
                   kStuck,
                   {{0x80, 0x02, 0x13, 0x22, 0x00, 0x84, 0x22, 0x00, 0x85, 0x22, 0x00}},
                   "000100",
                   {{"/loopback", false}}},
        OpcodeCase{"LoopbackOn", 8, "[]", {{0x84}}, "", {{"/loopback", true}}},
        OpcodeCase{"DivisorLowByteFirst", 8, "[]", {{0x86, 0x8F, 0x01}}, "", {{"/divisor", 399}}},
        OpcodeCase{"DivideBy5Off",
                   8,
                   "[]",
                   {{0x8A}},
                   "",
                   {{"/divide_by_5", false}, {"/base_hz", 30000000}}},
        OpcodeCase{"DivideBy5On",
                   8,
                   "[]",
                   {{0x8A, 0x8B}},
                   "",
                   {{"/divide_by_5", true}, {"/base_hz", 6000000}}},
        OpcodeCase{"ThreePhaseOnOff", 8, "[]", {{0x8C}}, "", {{"/three_phase", true}}},
        OpcodeCase{"ThreePhaseOff", 8, "[]", {{0x8C, 0x8D}}, "", {{"/three_phase", false}}},
        OpcodeCase{"DriveOnlyZero",
                   8,
                   "[]",
                   {{0x9E, 0x07, 0x01}},
                   "",
                   {{"/drive_zero/low", 7}, {"/drive_zero/high", 1}}},
        OpcodeCase{"BadOpcodesAreEchoed", 8, "[]", {{0xAA, 0x00, 0xAB}}, "faaafa00faab", {}},
        OpcodeCase{"Type4LacksDivideBy5AndThreePhase",
                   4,
                   "[]",
                   {{0x8A, 0x8B, 0x8C, 0x8D}},
                   "fa8afa8bfa8cfa8d",
                   {{"/divide_by_5", nullptr}, {"/base_hz", 6000000}}},
        OpcodeCase{"Type4LacksDriveOnlyZeroAndRunsItsParameters",
                   4,
                   "[]",
                   {{0x9E, 0x07, 0x00}},
                   "fa9efa07fa00",
                   {{"/drive_zero/low", 0}}},
        OpcodeCase{"Type6LacksDriveOnlyZero",
                   6,
                   "[]",
                   {{0x9E, 0x80, 0x13, 0x13}},
                   "fa9e",
                   {{"/low/value", 0x13}, {"/low/direction", 0x13}}},
        // The upper-pin commands are bad commands there; what follows each
        // (here loopback on) is read as the next command.
        OpcodeCase{"Type7HasNoUpperPins",
                   7,
                   "[]",
                   {{0x82, 0x84, 0x83}},
                   "fa82fa83",
                   {{"/high/direction", 0}, {"/loopback", true}}},
        OpcodeCase{"ParametersMayComeInALaterWrite",
                   8,
                   "[]",
                   {{0x86, 0xAA}, {0x01, 0xAB}},
                   "faab",
                   {{"/divisor", 0x01AA}}},
        OpcodeCase{"BitsInFromAReleasedLine",
                   8,
                   "[]",
                   {{0x80, 0x00, 0x11, 0x22, 0x07, 0x22, 0x02}},
                   "ff07",
                   {}},
        OpcodeCase{"BitsInFromAStuckLine", 8, kStuck, {{0x80, 0x00, 0x11, 0x22, 0x07}}, "00", {}},
        OpcodeCase{"DataPinKeepsTheLastBitSent",
                   8,
                   "[]",
                   {{0x80, 0x00, 0x13, 0x13, 0x07, 0xA5}},
                   "",
                   {{"/low/value", 0x02}}},
        OpcodeCase{"ShortShiftSendsTheTopBits",
                   8,
                   "[]",
                   {{0x80, 0x00, 0x13, 0x13, 0x01, 0x40}},
                   "",
                   {{"/low/value", 0x02}}}),
    CaseName());

using Engine = AdapterTest;

// The two bad opcodes leave nothing behind, so the only reply is the ff of 0x81, with every low
// pin released. Asking for 8 bytes shows that no more follow.
TEST_F(Engine, WithoutEchoBadOpcodesAreSwallowed) {
    load(R"({"devices": [{"type": 8, "echo": false}]})");
    const Handle handle = openMpsse();
    write(handle, {0xAA, 0xAB, 0x81, 0x87});
    EXPECT_EQ(vd2xx::toHex(read(handle, 8)), "ff");
}

// Walks one handle through default mode, MPSSE, mode 0, MPSSE and a reset. Mode 0 stops the engine
// but keeps the two unread bytes, which is why the count stays at 2 after the ignored write; the
// device reset drops them as well.
TEST_F(Engine, InterpretsBytesOnlyInMpsseMode) {
    const Handle handle = open();
    write(handle, {0xAA, 0x87});  // default mode: not commands
    EXPECT_EQ(waiting(handle), 0u);
    ASSERT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
    write(handle, {0x80, 0x13, 0x13, 0xAA, 0x87});
    EXPECT_EQ(waiting(handle), 2u);
    ASSERT_EQ(FT_SetBitMode(handle, 0, 0), vd2xx::kOk);
    EXPECT_EQ(engine().at("active"), false);
    EXPECT_EQ(engine().at("low").at("direction"), 0) << "leaving MPSSE makes every pin an input";
    write(handle, {0xAB, 0x87});
    EXPECT_EQ(waiting(handle), 2u);
    ASSERT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
    ASSERT_EQ(FT_ResetDevice(handle), vd2xx::kOk);
    EXPECT_EQ(engine().at("active"), false);
    EXPECT_EQ(waiting(handle), 0u) << "a reset empties the queue";
}

// Types 4 and 7 do answer in the opcode table, so here it is the locid that takes the engine away,
// while type 5 lacks one without a locid being given. The mode switch alone must not make these
// channels interpret bytes.
TEST_F(Engine, ChannelsWithoutAnEngineNeverAnswer) {
    load(R"({"devices": [{"type": 4, "locid": 18}, {"type": 5}, {"type": 7, "locid": 19}]})");
    for (int position = 0; position < 3; ++position) {
        const Handle handle = openMpsse(position);
        write(handle, {0xAA, 0x87});
        EXPECT_EQ(waiting(handle), 0u) << position;
        EXPECT_FALSE(state().at("devices").at(position).at("mpsse_capable")) << position;
    }
}

// The engine holds the opcode and the parameters received so far, shown as hex in "pending", and
// applies nothing until the last one arrives. The pins therefore never take a new value with an
// old direction.
TEST_F(Engine, AnIncompleteCommandWaitsForItsParameters) {
    const Handle handle = openMpsse();
    write(handle, {0x80, 0x13});
    EXPECT_EQ(engine().at("pending"), "8013");
    EXPECT_EQ(engine().at("low").at("direction"), 0);
    write(handle, {0x13});
    EXPECT_EQ(engine().at("pending"), "");
    EXPECT_EQ(engine().at("low").at("direction"), 0x13);
}

// Only mode 0 or a device reset ends a command that waits for its
// parameters; a purge of the transmit queue leaves it waiting, so the next
// bytes complete it.
TEST_F(Engine, OnlyAResetOrModeZeroEndsAWaitingCommand) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        vd2xx::Status (*action)(Handle);
        const char* pendingAfter;
        uint16_t divisor;  // after the next bytes, 00 AA 87, in MPSSE mode
        const char* replies;
    };
    // After a purge the waiting 86 01 takes 00 as its high byte, so the divisor becomes 0x0001 and
    // only AA is refused. After a reset or mode 0 the 86 01 is gone: 00 and AA are two bad
    // commands (fa00faaa) and the divisor stays 0.
    const Case cases[] = {
        {"transmit purge", [](Handle h) { return FT_Purge(h, 2); }, "8601", 0x0001, "faaa"},
        {"purge of both queues", [](Handle h) { return FT_Purge(h, 3); }, "8601", 0x0001, "faaa"},
        {"device reset", [](Handle h) { return FT_ResetDevice(h); }, "", 0, "fa00faaa"},
        {"mode 0", [](Handle h) { return FT_SetBitMode(h, 0, 0); }, "", 0, "fa00faaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a new adapter state; a command left waiting, a divisor or a warning from
        // the row before would spoil the checks.
        vd2xx_reset();
        const Handle handle = openMpsse();
        write(handle, {0x86, 0x01});
        ASSERT_EQ(c.action(handle), vd2xx::kOk);
        EXPECT_EQ(engine().at("pending"), c.pendingAfter);
        // The reset and mode 0 also switch the engine off, and it would ignore the next bytes. The
        // purges leave it on, and setting a mode again there would blur what the purge itself did.
        if (!engine().at("active")) {
            ASSERT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
        }
        write(handle, {0x00, 0xAA, 0x87});
        EXPECT_EQ(engine().at("divisor"), c.divisor);
        EXPECT_EQ(vd2xx::toHex(read(handle, 4)), c.replies);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(FT_Close(handle), vd2xx::kOk);
    }
}

// Bit times from the divisor, divide-by-5, three-phase and type 4's fixed
// base: eight bits of 0x13 on the modeled clock.
struct ClockCase {
    const char* name;
    uint32_t type;
    Bytes setup;
    // Shift time only; the test takes off the USB frame before it compares.
    uint64_t eightBitsUs;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class BitTimes : public AdapterTest, public ::testing::WithParamInterface<ClockCase> {};

// Times a single shift by the modeled clock, so the result does not depend on how fast the test
// machine runs.
TEST_P(BitTimes, FollowTheClockSettings) {
    const ClockCase& c = GetParam();
    load(oneDevice(c.type, "[]"));
    const Handle handle = openMpsse();
    write(handle, c.setup);
    // The write that carries the shift costs one USB frame: 1000 us for type 4, 125 us for the
    // other types in the table.
    const uint64_t frameUs = c.type == 4 ? 1000 : 125;
    // Taken after the set-up write, so that write's frame and command cycles stay out of the
    // measurement.
    const uint64_t before = nowUs();
    write(handle, {0x13, 0x07, 0x00});
    // The subtraction is unsigned: a write that took less than a frame would wrap to a huge number
    // and fail the upper bound.
    const uint64_t elapsed = nowUs() - before - frameUs;
    EXPECT_GE(elapsed, c.eightBitsUs);
    // The extra microsecond covers the three command bytes (0.25 us at type 4's 12 MHz) and the
    // rounding of both readings to whole microseconds.
    EXPECT_LE(elapsed, c.eightBitsUs + 1) << "beyond the bits only a few engine cycles";
}

// Bit rate is base / (1 + divisor), divisor low byte first. 57 02 is 599: 6 MHz / 600 = 10 kHz, so
// eight bits take 800 us. B7 0B is 2999 and reaches the same rate from 30 MHz; 2B 01 is 299, 20
// kHz and 400 us. Three-phase makes each bit half as long again: 1200 us.
INSTANTIATE_TEST_SUITE_P(
    Table, BitTimes,
    ::testing::Values(ClockCase{"DivideBy5Divisor599", 8, {0x8B, 0x86, 0x57, 0x02}, 800},
                      ClockCase{"Divisor2999", 8, {0x8A, 0x86, 0xB7, 0x0B}, 800},
                      ClockCase{"Divisor299", 8, {0x8B, 0x86, 0x2B, 0x01}, 400},
                      ClockCase{"ThreePhase", 8, {0x8B, 0x86, 0x57, 0x02, 0x8C}, 1200},
                      ClockCase{"Type4FixedBase", 4, {0x86, 0x57, 0x02}, 800},
                      ClockCase{"Type4IgnoresDivideBy5Off", 4, {0x8A, 0x86, 0x57, 0x02}, 800},
                      ClockCase{"DivideBy5IsOnAtStart", 6, {0x86, 0x57, 0x02}, 800}),
    CaseName());

// The modeled clock as vd2xx_modeled_time_ns reads it: every USB transfer
// costs the frame the state reports, every command byte one master-clock
// cycle, and installing a scenario starts it at 0.
struct FrameCase {
    const char* name;
    const char* scenario;
    uint64_t frameNs;
    uint64_t commandBytesNs;  // 300 one-byte commands
};

class ModeledClock : public AdapterTest, public ::testing::WithParamInterface<FrameCase> {};

// Checks exact sums, not ranges. That works only because reading the state or the clock costs no
// modeled time itself.
TEST_P(ModeledClock, CountsFramesAndCommandBytesInNanoseconds) {
    const FrameCase& c = GetParam();
    load(c.scenario);
    EXPECT_EQ(vd2xx_modeled_time_ns(), 0u);
    EXPECT_EQ(state().at("devices").at(0).at("usb_frame_ns"), c.frameNs);

    // Plain open() instead of openMpsse(), whose further set-up calls would add frames to the sum.
    const Handle handle = open();
    EXPECT_EQ(vd2xx_modeled_time_ns(), c.frameNs);
    ASSERT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
    write(handle, repeat({0x85}, 300));  // loopback off: no pin moves
    const uint64_t now = vd2xx_modeled_time_ns();
    // The three transfers are the open, the mode change and the write. For type 8 that is 3 x
    // 125000 + 5000 = 380000 ns, which the state reports as 380 us.
    EXPECT_EQ(now, 3 * c.frameNs + c.commandBytesNs);
    EXPECT_EQ(nowUs(), now / 1000) << "the state's clock is the same, in whole microseconds";

    load(c.scenario);
    EXPECT_EQ(vd2xx_modeled_time_ns(), 0u);
}

// 300 cycles take 5000 ns at 60 MHz and 25000 ns at type 4's 12 MHz. The type 6 row with flags 0
// pays the long frame but keeps the fast engine clock, so the two costs are independent.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeledClock,
    ::testing::Values(FrameCase{"HighSpeedType8", R"({"devices": [{"type": 8}]})", 125000, 5000},
                      FrameCase{"FullSpeedType4", R"({"devices": [{"type": 4}]})", 1000000, 25000},
                      FrameCase{"Type6BehindAFullSpeedPort",
                                R"({"devices": [{"type": 6, "flags": 0}]})", 1000000, 5000}),
    CaseName());

// At divisor 0xFFFF one bit lasts about 11 ms, so a pin command tied to the bit clock would
// overshoot the limit at once. The limit is one frame, 5 us of command bytes and 1 us for
// rounding.
TEST_F(Engine, PinStatesTakeAFewCyclesWhateverTheDivisor) {
    const Handle handle = openMpsse();
    write(handle, {0x8B, 0x86, 0xFF, 0xFF});  // the slowest clock
    const uint64_t before = nowUs();
    write(handle, repeat(pins(0x03, 0x13), 100));
    EXPECT_LE(nowUs() - before, 125u + 6u) << "300 command bytes at 60 MHz are 5 us";
}

TEST_F(Engine, RepliesWaitForTheLatencyTimerWithoutSendImmediate) {
    const Handle handle = openMpsse();  // latency 2 ms, high speed: a poll costs 125 us
    write(handle, {0xAA});
    const uint64_t written = nowUs();
    int polls = 0;
    // Polling is what moves the modeled clock here. The 16th poll brings it to 16 x 125 = 2000 us
    // and finds the reply, so the counter stops at 15. The cap of 100 ends the loop if no reply
    // ever comes.
    while (waiting(handle) == 0 && polls < 100)
        ++polls;
    EXPECT_GE(nowUs() - written, 2000u);
    EXPECT_LE(nowUs() - written, 2125u);
    EXPECT_EQ(polls, 15);
    EXPECT_EQ(vd2xx::toHex(read(handle, 2)), "faaa");
}

// 0x87 sends only what has been answered before it. Of the four reply bytes the first two arrive,
// and the pair for 0xAB starts a new wait.
TEST_F(Engine, SendImmediateDeliversAtOnce) {
    const Handle handle = openMpsse();
    write(handle, {0xAA, 0x87, 0xAB});
    EXPECT_EQ(waiting(handle), 2u) << "the answer to 0xAB waits in the chip";
}

// Here the read call does the waiting, with no polling before it. It returns once the bytes
// arrive, after at most the 2 ms latency and one frame, far below its timeout.
TEST_F(Engine, ReadWaitsForTheLatencyTimerWithinItsTimeout) {
    const Handle handle = openMpsse();
    write(handle, {0xAA});
    const uint64_t before = nowUs();
    EXPECT_EQ(vd2xx::toHex(read(handle, 2)), "faaa");
    EXPECT_LE(nowUs() - before, 2125u);
}

// Two bytes are there and the third never comes. The read must use its whole timeout, then hand
// over what it has; the upper bound allows one frame beyond it.
TEST_F(Engine, ReadThatCannotBeSatisfiedReturnsShortAfterItsTimeout) {
    const Handle handle = openMpsse();  // read timeout 5000 ms
    write(handle, {0xAA, 0x87});
    const uint64_t before = nowUs();
    EXPECT_EQ(vd2xx::toHex(read(handle, 3)), "faaa");
    EXPECT_GE(nowUs() - before, 5000000u);
    EXPECT_LE(nowUs() - before, 5000125u);
}

TEST_F(Engine, AFullPacketGoesToTheHostAtOnce) {
    for (const auto& [type, payload] : {std::pair{8u, 510u}, std::pair{4u, 62u}}) {
        SCOPED_TRACE(type);
        load(oneDevice(type, "[]"));
        const Handle handle = openMpsse();
        // A refused opcode answers with two bytes, so payload / 2 of them fill one packet exactly:
        // 255 opcodes give 510 bytes. No 0x87 is sent; being full is what moves the packet.
        write(handle, repeat({0xAA}, static_cast<int>(payload / 2)));
        // rx_queue is a hex string, two characters per byte, hence the factor 2.
        EXPECT_EQ(state().at("devices").at(0).at("rx_queue").get<std::string>().size(),
                  payload * 2);
        // One opcode fewer gives 508 bytes for type 8, which do not fill the packet, so the host's
        // queue must not grow.
        write(handle, repeat({0xAA}, static_cast<int>(payload / 2) - 1));
        EXPECT_EQ(state().at("devices").at(0).at("rx_queue").get<std::string>().size(), payload * 2)
            << "one byte short of a packet stays in the chip";
    }
}

// The opcode is refused alone, without waiting for length bytes. The 0x87 behind it therefore
// still runs as a command and sends the reply.
TEST_F(Engine, UnmodelledOpcodesAreFlagged) {
    const Handle handle = openMpsse();
    write(handle, {0x11, 0x87});
    EXPECT_EQ(vd2xx::toHex(read(handle, 2)), "fa11");
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("opcode 0x11 is not modelled"), std::string::npos);
}

// Every byte that the engine does not carry out is answered as a bad
// command; a warning marks those that are real commands of the engine: the
// data-shifting range (edges included) and the clock commands outside it
// that the adapter does not carry out, but not the bytes around them that
// are no command.
TEST_F(Engine, OnlyRealCommandsAnsweredAsBadAreFlagged) {
    const Handle handle = openMpsse();
    const Bytes unflagged = {0x0F, 0x70, 0x90, 0x9B, 0x9F, 0xFF};
    const Bytes flagged = {0x10, 0x6F, 0x94, 0x95, 0x9C, 0x9D};
    // Unflagged opcodes come first, then the flagged ones. All twelve must be echoed in this
    // order, while only the last six may leave a warning.
    Bytes stream = unflagged;
    stream.insert(stream.end(), flagged.begin(), flagged.end());
    write(handle, stream);
    write(handle, {0x87});

    std::string echoes;
    for (uint8_t opcode : stream)
        echoes += "fa" + vd2xx::toHex(&opcode, 1);
    EXPECT_EQ(vd2xx::toHex(read(handle, 64)), echoes);
    const std::vector<std::string> got = warnings();
    // An assertion that stops the test, because the loop below indexes the warnings by position
    // and would run past a shorter list.
    ASSERT_EQ(got.size(), flagged.size());
    for (size_t i = 0; i < flagged.size(); ++i) {
        char text[32];
        // The warning prints the opcode in upper-case hex, unlike the echoes, so the text is built
        // with %02X. It needs 28 bytes with its NUL and fits the buffer.
        std::snprintf(text, sizeof text, "opcode 0x%02X is not modelled", flagged[i]);
        EXPECT_NE(got[i].find(text), std::string::npos) << got[i];
    }
}

}  // namespace
}  // namespace vt
