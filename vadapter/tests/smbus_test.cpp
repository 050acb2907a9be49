// The SMBus device: every protocol with PEC off and on, a wrong PEC from the
// master (refused, nothing stored) and from the device (on request), block
// counts 0, 1, 32 and 33, the process calls, and its scenario keys. The
// streams run with drive-only-zero on SCL and SDA, so that the chip never
// drives a line high against an acknowledge: no warning may show.
#include <sstream>

#include "harness.h"
#include "hex.h"
#include "pec.h"

namespace vt {
namespace {

using vd2xx::Handle;

// Must equal the decimal 64 that device() puts into the scenario, since JSON has no hex numbers;
// change both together.
constexpr uint8_t kAddress = 0x40;  // address bytes 0x80 (write) and 0x81 (read)
constexpr uint8_t kWrite = kAddress << 1;
constexpr uint8_t kRead = kAddress << 1 | 1;

// `pair` `count` times, with spaces.
std::string repeatedHex(const std::string& pair, size_t count) {
    // A count of 0 gives an empty string. BlockWriteCount33WithPec needs 37 acknowledges: address,
    // command, count, 33 data bytes and the PEC.
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i == 0 ? "" : " ") + pair;
    return out;
}

// Bytes `first`, `first` + 1, ... as hex with spaces.
std::string counting(uint8_t first, size_t count) {
    // substr(2) drops the two characters that hexByte puts before the digits. The cast keeps the
    // low eight bits, so a run that passes 0xFF goes on at 0x00; counting(0x80, 64) ends at bf.
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i == 0 ? "" : " ") + vd2xx::hexByte(static_cast<uint8_t>(first + i)).substr(2);
    return out;
}

// Registers 0x80, 0x81, ... at 0x00, 0x01, ...; command 0x10 a word and
// 0x20 a send-byte command; blocks of 0, 1, 32 and 33 bytes at 0x30 to 0x33.
std::string device(const std::string& more) {
    // `more` is spliced in as JSON text without a leading comma; the comma is added here only when
    // there is something to add. The data fills registers 0x00 to 0x3F, and the ones above read
    // 00, which I2cBlockReadFromTheCommandOn relies on: from 0x3E it expects be bf 00 00. The
    // block keys are written both with and without 0x, so both spellings get exercised.
    return oneDevice(8, R"([{"kind": "smbus", "address": 64, "data": ")" + counting(0x80, 64) +
                            R"(", "words": "10", "send_byte": "20", "blocks": {"30": "", )" +
                            R"("31": "AA", "32": ")" + counting(0x00, 32) + R"(", "0x33": ")" +
                            counting(0x40, 33) + "\"}" + (more.empty() ? "" : ", " + more) + "}]");
}

// The cases share these three scenarios; every case loads its scenario afresh, so what one case
// writes does not reach the next.
const std::string kPecOff = device("");
// The test body searches the scenario for this exact text, including the single space, to decide
// whether the setup write carries a PEC. Another spacing would still load but would send the setup
// without one.
const std::string kPecOn = device(R"("pec": true)");
const std::string kPecWrong = device(R"("pec": true, "wrong_pec": true)");

// What the master appends to a write: no byte at all, the CRC of the frame, or that CRC with every
// bit flipped, which can never equal the right one.
enum class Pec { None, Right, Wrong };

// The rows fill this aggregate by position, and the members with defaults come last, so a plain
// case can stop after its replies. A row that needs a later member must spell out the ones before
// it, hence the "" and {} ahead of the register lists. Inserting a member in the middle shifts the
// rows.
struct SmbusCase {
    const char* name;
    std::string scenario;
    Bytes write;          // after the address byte; empty with a read: receive byte
    Pec masterPec;        // appended by the master to a write that has no read part
    // Counts every byte clocked in, so a block's count byte and the PEC are included: 32 data
    // bytes with PEC need 1 + 32 + 1 = 34. Asking for fewer leaves the PEC unsent, asking for more
    // reads ff after it.
    uint32_t readLength;  // bytes read after a repeated start (0: a write alone)
    // The replies: the acknowledge bit of each byte written (address bytes
    // included), then the bytes read; PP stands for the right PEC of the
    // transaction, WW for it with every bit flipped.
    std::string replies;
    // A nullptr value expects a JSON null, as for /last_pec when the master sent no PEC.
    std::vector<std::pair<std::string, Json>> after = {};  // JSON pointers into the snapshot
    // When set, it must be part of the one and only note of the transaction; a second note fails
    // the case too.
    const char* note = "";                                 // a note that must show; "": none
    // Its notes are cleared before the transaction under test, but its effect on the device stays:
    // after a setup of 0x06, a receive byte starts at register 6.
    Bytes setup = {};  // a write sent first, with the right PEC when PEC is on
    // Listing a neighbour with its old value shows that a write stopped where it should, such as
    // register 0x06 still holding 0x86 after a write to 0x05.
    std::vector<std::pair<uint8_t, uint8_t>> registers = {};  // register, value afterwards
};

// googletest finds this overload through the argument's namespace and prints the name for a
// failing case, instead of the raw bytes of the struct.
void PrintTo(const SmbusCase& c, std::ostream* os) {
    *os << c.name;
}

// Splits at runs of white space, so doubled spaces yield no empty tokens and an empty text yields
// no tokens.
std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string token; in >> token;)
        out.push_back(token);
    return out;
}

// Each byte sent this way puts one acknowledge byte into the reply queue, which is why the
// expected replies start with one entry per byte written.
Bytes writeBytes(const Bytes& bytes) {
    Bytes out;
    for (uint8_t value : bytes)
        out = out + byteOut(value);
    return out;
}

// The cases below compute their PECs with the device's own CRC: it must be
// SMBus's CRC-8, whose check value over "123456789" is 0xF4.
TEST(SmbusPec, IsTheCrc8OfSmbus) {
    // The string's length leaves out the terminating zero, so exactly nine bytes are summed. The
    // empty input tells this CRC from variants with the same polynomial but another start value or
    // a final XOR, which would not give 0.
    const std::string check = "123456789";
    EXPECT_EQ(vd2xx::pecOf(Bytes(check.begin(), check.end())), 0xF4);
    EXPECT_EQ(vd2xx::pecOf({}), 0x00);
}

// Sends whole SMBus transactions built from a case's fields. The test body opens handle_ after
// loading the scenario, and transaction() needs it open.
class SmbusProtocols : public AdapterTest, public ::testing::WithParamInterface<SmbusCase> {
  protected:
    Handle handle_ = nullptr;

    // Builds one transaction as a single stream and sends it without reading the replies; the
    // caller must fetch them before the next transaction, or they would be taken for its answers.
    // The shape follows from the arguments: a write alone, a write with a repeated start and a
    // read, or a read alone. For {0x05, 0xA5} with Pec::Right the bus carries 80 05 a5 and the
    // PEC, giving four acknowledges.
    void transaction(const Bytes& write, Pec pec, uint32_t readLength) {
        Bytes stream = startCondition();
        Bytes frame;
        // With nothing to write and nothing to read, the address byte still goes out alone: that
        // is the quick write. With nothing to write but something to read, this part is skipped
        // and the stream begins with the read address, a receive byte.
        if (!write.empty() || readLength == 0) {
            frame = Bytes{kWrite} + write;
            stream = stream + writeBytes(frame);
            // When a read follows, the PEC closes the whole transaction and comes from the device,
            // so the master appends none.
            if (pec != Pec::None && readLength == 0) {
                // Taken over the address byte as well as the data, as SMBus defines the PEC.
                const uint8_t right = vd2xx::pecOf(frame);
                // The operator ~ works on an int, so the cast is needed to get back to eight bits.
                stream = stream + byteOut(pec == Pec::Right ? right : static_cast<uint8_t>(~right));
            }
            // A start without a stop before it is a repeated start. A stop here would end the
            // transaction, and a process call or a read with a command would fall into two
            // separate ones.
            if (readLength > 0) stream = stream + startCondition();
        }
        if (readLength > 0) {
            stream = stream + byteOut(kRead);
            // All bytes but the last are acknowledged. The refusal of the last one tells the
            // device to release SDA, so that the master can make the stop condition.
            for (uint32_t i = 0; i < readLength; ++i)
                stream = stream + byteIn(i + 1 < readLength);
        }
        write_(stream + stopCondition());
    }
    // Inside transaction() the parameter `write` hides the fixture's write(), so the stream has to
    // go out through a function with another name.
    void write_(const Bytes& stream) { write(handle_, stream); }
};

// Plays one row of the table: load, optional setup, the transaction, then a check of the replies,
// the device snapshot, the warnings and the notes. The replies are checked against a list built
// here, with the PEC worked out from the bytes that should have been on the bus.
TEST_P(SmbusProtocols, AnswerAsSmbusDefines) {
    const SmbusCase& c = GetParam();
    load(c.scenario);
    handle_ = openI2c();
    write(handle_, Bytes{0x9E, 0x07, 0x00});  // drive-only-zero on SCL and SDA
    // The opening quote is part of the search, so "wrong_pec": true alone would not match.
    const bool pecOn = c.scenario.find(R"("pec": true)") != std::string::npos;
    if (!c.setup.empty()) {
        // The setup's acknowledges must be read here, or they would stand in front of the replies
        // under test. There is one for the address, one for each byte and one for the PEC if sent:
        // {0x31, 0x02, 0x05, 0x06} with PEC gives 4 + 2 = 6.
        transaction(c.setup, pecOn ? Pec::Right : Pec::None, 0);
        ASSERT_EQ(read(handle_, static_cast<uint32_t>(c.setup.size() + (pecOn ? 2 : 1))),
                  Bytes(c.setup.size() + (pecOn ? 2 : 1), 0x00));
    }
    // Must come after the setup and before the transaction, because the checks at the end expect
    // the notes and warnings of the transaction alone.
    vd2xx_clear_logs();
    transaction(c.write, c.masterPec, c.readLength);

    // The expected replies, with the PEC over the bytes on the bus before it.
    const std::vector<std::string> expected = tokens(c.replies);
    // The number of leading replies that are acknowledge bits and not data. For ReadByteData it is
    // 2 for address and command plus 1 for the read address, so in "00 00 00 82" the token at
    // index 3 is the first data byte.
    const size_t acks = (c.write.empty() ? 0 : 1 + c.write.size()) +
                        (c.masterPec != Pec::None ? 1 : 0) + (c.readLength > 0 ? 1 : 0);
    // Starts with the bytes the master sends, the read address included, and grows by each data
    // byte below. For ReadByteDataWithPec the PEC is thus taken over 80 02 81 82.
    Bytes frame = c.write.empty() ? Bytes{} : Bytes{kWrite} + c.write;
    if (c.readLength > 0) frame.push_back(kRead);
    Bytes wanted;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& token = expected[i];
        // The PEC is computed where its token stands, over the bytes gathered so far. The continue
        // keeps the PEC itself out of the frame.
        if (token == "PP" || token == "WW") {
            const uint8_t right = vd2xx::pecOf(frame);
            wanted.push_back(token == "PP" ? right : static_cast<uint8_t>(~right));
            continue;
        }
        const uint8_t value = vd2xx::parseHex(token).value().at(0);
        wanted.push_back(value);
        // Acknowledge bits are not bytes on the bus and must not enter the PEC.
        if (i >= acks) frame.push_back(value);
    }
    // Compared as hex text, so that a failure shows both byte strings in readable form.
    EXPECT_EQ(vd2xx::toHex(read(handle_, static_cast<uint32_t>(wanted.size()))),
              vd2xx::toHex(wanted));
    EXPECT_EQ(waiting(handle_), 0u) << "no reply beyond those expected";

    // The scenario holds one adapter with one device on its bus, hence the zeros.
    const Json snapshot = state().at("devices").at(0).at("bus").at("devices").at(0);
    for (const auto& [pointer, value] : c.after)
        EXPECT_EQ(snapshot.at(Json::json_pointer(pointer)), value) << pointer;
    // The registers come as one hex string without spaces, two digits each, so register 0x05
    // starts at character 10. The product 2 * at is computed as an int and does not wrap for high
    // registers.
    const std::string memory = snapshot.at("registers");
    for (const auto& [at, value] : c.registers)
        EXPECT_EQ(memory.substr(2 * at, 2), vd2xx::toHex(&value, 1)) << "register " << int{at};
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    // The local variable hides the member function of the same name from its own initializer on,
    // so the call needs this->.
    const std::vector<std::string> notes = this->notes();
    if (*c.note == '\0') {
        EXPECT_EQ(notes, std::vector<std::string>{});
    } else {
        // ASSERT and not EXPECT, since the next line reads notes[0], which does not exist when no
        // note was made.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    }
}

// In the replies, 00 in an acknowledge place means acknowledged and 01 refused.
// BlockWriteLongerThanItsCountIsRefused announces one byte and sends two: the last reply is 01 and
// the block keeps aa. ProcessCallAdds0x1111 sends 34 12, low byte first, so 0x1234 + 0x1111 =
// 0x2345 returns as 45 23 after five acknowledges, while registers 0x10 and 0x11 keep their
// values.
INSTANTIATE_TEST_SUITE_P(
    Table, SmbusProtocols,
    ::testing::Values(
        // PEC off.
        SmbusCase{"ReadByteData", kPecOff, {0x02}, Pec::None, 1, "00 00 00 82"},
        SmbusCase{"WriteByteData",
                  kPecOff,
                  {0x05, 0xA5},
                  Pec::None,
                  0,
                  "00 00 00",
                  {{"/command", 5}},
                  "",
                  {},
                  {{0x05, 0xA5}, {0x06, 0x86}}},
        SmbusCase{"QuickWriteChangesNothing",
                  kPecOff,
                  {},
                  Pec::None,
                  0,
                  "00",
                  {{"/command", 0}, {"/last_pec", nullptr}}},
        SmbusCase{"SendByte", kPecOff, {0x20}, Pec::None, 0, "00 00", {{"/command", 0x20}}},
        SmbusCase{"WriteWordLowByteFirst",
                  kPecOff,
                  {0x10, 0x34, 0x12},
                  Pec::None,
                  0,
                  "00 00 00 00",
                  {},
                  "",
                  {},
                  {{0x10, 0x34}, {0x11, 0x12}, {0x12, 0x92}}},
        SmbusCase{"I2cBlockWriteWrapsAtTheLastRegister",
                  kPecOff,
                  {0xFE, 0x01, 0x02, 0x03},
                  Pec::None,
                  0,
                  "00 00 00 00 00",
                  {},
                  "",
                  {},
                  {{0xFE, 0x01}, {0xFF, 0x02}, {0x00, 0x03}, {0x01, 0x81}}},
        SmbusCase{"ReadWordLowByteFirst", kPecOff, {0x10}, Pec::None, 2, "00 00 00 90 91"},
        SmbusCase{"SendByteThenReceiveByteAdvances",
                  kPecOff,
                  {},
                  Pec::None,
                  2,
                  "00 86 87",
                  {{"/command", 8}},
                  "",
                  {0x06}},
        SmbusCase{
            "I2cBlockReadFromTheCommandOn", kPecOff, {0x3E}, Pec::None, 4, "00 00 00 be bf 00 00"},
        SmbusCase{"BlockReadCount0", kPecOff, {0x30}, Pec::None, 1, "00 00 00 00"},
        SmbusCase{"BlockReadCount1", kPecOff, {0x31}, Pec::None, 2, "00 00 00 01 aa"},
        SmbusCase{"BlockReadCount32",
                  kPecOff,
                  {0x32},
                  Pec::None,
                  33,
                  "00 00 00 20 " + counting(0x00, 32)},
        SmbusCase{"BlockReadCount33",
                  kPecOff,
                  {0x33},
                  Pec::None,
                  34,
                  "00 00 00 21 " + counting(0x40, 33)},
        SmbusCase{
            "BlockReadPastTheDataWithoutPec", kPecOff, {0x31}, Pec::None, 3, "00 00 00 01 aa ff"},
        SmbusCase{"BlockWriteIsReadBack",
                  kPecOff,
                  {0x31, 0x03, 0x01, 0x02, 0x03},
                  Pec::None,
                  0,
                  "00 00 00 00 00 00",
                  {{"/blocks/31", "010203"}}},
        SmbusCase{"BlockWriteCount0",
                  kPecOff,
                  {0x32, 0x00},
                  Pec::None,
                  0,
                  "00 00 00",
                  {{"/blocks/32", ""}}},
        SmbusCase{"BlockWriteLongerThanItsCountIsRefused",
                  kPecOff,
                  {0x31, 0x01, 0x07, 0x08},
                  Pec::None,
                  0,
                  "00 00 00 00 01",
                  {{"/blocks/31", "aa"}},
                  "got a byte after the data"},
        SmbusCase{"ProcessCallAdds0x1111",
                  kPecOff,
                  {0x10, 0x34, 0x12},
                  Pec::None,
                  2,
                  "00 00 00 00 00 45 23",
                  {{"/command", 0x10}},
                  "",
                  {},
                  {{0x10, 0x90}, {0x11, 0x91}}},
        SmbusCase{"ProcessCallSwaps",
                  device(R"("process_call": "swap")"),
                  {0x10, 0x34, 0x12},
                  Pec::None,
                  2,
                  "00 00 00 00 00 12 34"},
        SmbusCase{"BlockProcessCallReverses",
                  kPecOff,
                  {0x30, 0x03, 0x01, 0x02, 0x03},
                  Pec::None,
                  4,
                  "00 00 00 00 00 00 00 03 03 02 01",
                  {{"/blocks/30", ""}}},
        // PEC on.
        SmbusCase{"ReadByteDataWithPec", kPecOn, {0x02}, Pec::None, 2, "00 00 00 82 PP"},
        SmbusCase{"ReadByteDataLeavingThePec",
                  kPecOn,
                  {0x02},
                  Pec::None,
                  1,
                  "00 00 00 82",
                  {{"/last_pec_sent", nullptr}}},
        SmbusCase{"AfterThePecReadsFF", kPecOn, {0x02}, Pec::None, 3, "00 00 00 82 PP ff"},
        SmbusCase{"ReadWordWithPec", kPecOn, {0x10}, Pec::None, 3, "00 00 00 90 91 PP"},
        SmbusCase{"ReceiveByteWithPec",
                  kPecOn,
                  {},
                  Pec::None,
                  2,
                  "00 a0 PP",
                  {{"/command", 0x21}},
                  "",
                  {0x20}},
        SmbusCase{"WriteByteDataWithPec",
                  kPecOn,
                  {0x05, 0xA5},
                  Pec::Right,
                  0,
                  "00 00 00 00",
                  {{"/last_pec/right", true}, {"/command", 5}},
                  "",
                  {},
                  {{0x05, 0xA5}}},
        SmbusCase{"WriteByteDataWrongPecIsRefused",
                  kPecOn,
                  {0x05, 0xA5},
                  Pec::Wrong,
                  0,
                  "00 00 00 01",
                  {{"/last_pec/right", false}, {"/command", 0}},
                  "not acknowledged, nothing of the write is stored",
                  {},
                  {{0x05, 0x85}}},
        SmbusCase{"WriteWordWithPec",
                  kPecOn,
                  {0x10, 0x34, 0x12},
                  Pec::Right,
                  0,
                  "00 00 00 00 00",
                  {{"/last_pec/right", true}},
                  "",
                  {},
                  {{0x10, 0x34}, {0x11, 0x12}}},
        SmbusCase{"WriteWordWrongPecIsRefused",
                  kPecOn,
                  {0x10, 0x34, 0x12},
                  Pec::Wrong,
                  0,
                  "00 00 00 00 01",
                  {{"/last_pec/right", false}},
                  "received the PEC",
                  {},
                  {{0x10, 0x90}, {0x11, 0x91}}},
        SmbusCase{"WriteWithoutPecIsAPlainWrite",
                  kPecOn,
                  {0x05, 0xA5},
                  Pec::None,
                  0,
                  "00 00 00",
                  {{"/last_pec", nullptr}},
                  "without PEC",
                  {},
                  {{0x05, 0xA5}}},
        SmbusCase{"SendByteWithPec",
                  kPecOn,
                  {0x20},
                  Pec::Right,
                  0,
                  "00 00 00",
                  {{"/command", 0x20}, {"/last_pec/right", true}}},
        SmbusCase{"SendByteWrongPecIsRefused",
                  kPecOn,
                  {0x20},
                  Pec::Wrong,
                  0,
                  "00 00 01",
                  {{"/command", 0}},
                  "received the PEC"},
        SmbusCase{"BlockReadCount0WithPec", kPecOn, {0x30}, Pec::None, 2, "00 00 00 00 PP"},
        SmbusCase{"BlockReadCount1WithPec", kPecOn, {0x31}, Pec::None, 3, "00 00 00 01 aa PP"},
        SmbusCase{"BlockReadCount32WithPec",
                  kPecOn,
                  {0x32},
                  Pec::None,
                  34,
                  "00 00 00 20 " + counting(0x00, 32) + " PP"},
        SmbusCase{"BlockReadCount33WithPec",
                  kPecOn,
                  {0x33},
                  Pec::None,
                  35,
                  "00 00 00 21 " + counting(0x40, 33) + " PP"},
        SmbusCase{"BlockWriteWithPec",
                  kPecOn,
                  {0x31, 0x02, 0x05, 0x06},
                  Pec::Right,
                  0,
                  "00 00 00 00 00 00",
                  {{"/blocks/31", "0506"}, {"/last_pec/right", true}}},
        SmbusCase{"BlockWriteCount33WithPec",
                  kPecOn,
                  Bytes{0x32, 33} + Bytes(33, 0x5A),
                  Pec::Right,
                  0,
                  repeatedHex("00", 37),
                  {{"/blocks/32", vd2xx::toHex(Bytes(33, 0x5A))}}},
        SmbusCase{"BlockWriteWrongPecIsRefused",
                  kPecOn,
                  {0x31, 0x02, 0x05, 0x06},
                  Pec::Wrong,
                  0,
                  "00 00 00 00 00 01",
                  {{"/blocks/31", "aa"}, {"/last_pec/right", false}},
                  "received the PEC"},
        SmbusCase{"BlockWriteIsReadBackByABlockRead",
                  kPecOn,
                  {0x31},
                  Pec::None,
                  4,
                  "00 00 00 02 05 06 PP",
                  {},
                  "",
                  {0x31, 0x02, 0x05, 0x06}},
        SmbusCase{"ProcessCallWithPec",
                  kPecOn,
                  {0x10, 0x34, 0x12},
                  Pec::None,
                  3,
                  "00 00 00 00 00 45 23 PP"},
        SmbusCase{"BlockProcessCallWithPec",
                  kPecOn,
                  {0x30, 0x02, 0x01, 0x02},
                  Pec::None,
                  4,
                  "00 00 00 00 00 00 02 02 01 PP"},
        // The device's PEC made wrong on request.
        SmbusCase{"ReadByteDataWrongPecFromTheDevice",
                  kPecWrong,
                  {0x02},
                  Pec::None,
                  2,
                  "00 00 00 82 WW",
                  {},
                  "sends the wrong PEC"},
        SmbusCase{"BlockReadWrongPecFromTheDevice",
                  kPecWrong,
                  {0x31},
                  Pec::None,
                  3,
                  "00 00 00 01 aa WW",
                  {},
                  "sends the wrong PEC"}),
    CaseName());

// 256 and 257 bytes as hex.
#define HEX16 "00112233445566778899aabbccddeeff"
// Macros, because the rows join them with neighbouring string literals at compile time, which a
// variable could not do. Sixteen times 16 bytes make 256, the first length that a one-byte count
// cannot express.
#define HEX256 \
    HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16 HEX16
// One byte more than the 256 registers, so the shortest data that must be refused.
#define HEX257 HEX256 "00"

struct BadSmbus {
    const char* name;
    // JSON text without a leading comma; it may be empty, and then the device has its kind and
    // nothing else.
    const char* keys;  // after "kind"
    // Follows directly on devices[0].bus[0] in the error, so it begins with a colon when the
    // device as a whole is at fault and with a dot when one key is.
    const char* message;
};

void PrintTo(const BadSmbus& c, std::ostream* os) {
    *os << c.name;
}

// Needs no handle: the scenario must fail to load, so no device is ever opened.
class BadSmbusKeys : public AdapterTest, public ::testing::WithParamInterface<BadSmbus> {};

TEST_P(BadSmbusKeys, AreRefusedWithAMessageNamingTheKey) {
    // The comma is left out when there are no keys, since a trailing comma would be a JSON syntax
    // error and hide the missing address that the row is about.
    const std::string text =
        oneDevice(8, R"([{"kind": "smbus")" + std::string(*GetParam().keys ? ", " : "") +
                         GetParam().keys + "}]");
    EXPECT_EQ(vd2xx_load_scenario(text.c_str()), -1);
    const std::string error = vd2xx_last_error();
    // Path and message are searched for as one piece, so a right message at the wrong place fails;
    // text around them is allowed.
    EXPECT_NE(error.find(std::string("devices[0].bus[0]") + GetParam().message), std::string::npos)
        << error;
}

// Apart from NoAddress and AddressTooHigh, the rows give the valid address 1, so that the fault
// they test is the one reported. Limits are probed one step beyond: 128 for the address, 257 data
// bytes, 256 bytes in a block. In BlockListedTwice the keys "10" and "0x10" differ as JSON but
// name the same command.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSmbusKeys,
    ::testing::Values(
        BadSmbus{"NoAddress", "", ": missing key \"address\""},
        BadSmbus{"AddressTooHigh", R"("address": 128)",
                 ".address: must be an address from 0 to 127"},
        BadSmbus{"UnknownKey", R"("address": 1, "pec_on": true)", ": unknown key \"pec_on\""},
        BadSmbus{"PecNotABool", R"("address": 1, "pec": 1)", ".pec: must be true or false"},
        BadSmbus{"WrongPecWithoutPec", R"("address": 1, "wrong_pec": true)",
                 ".wrong_pec: needs \"pec\": true"},
        BadSmbus{"DataNotHex", R"("address": 1, "data": "0g")", ".data: must be hex byte pairs"},
        BadSmbus{"MoreDataThanRegisters", R"("address": 1, "data": ")" HEX257 R"(")",
                 ".data: is longer than the 256 registers"},
        BadSmbus{"BlockKeyNotACommand", R"("address": 1, "blocks": {"123": ""})",
                 ".blocks: \"123\" is not a command"},
        BadSmbus{"BlockOfMoreThan255", R"("address": 1, "blocks": {"10": ")" HEX256 R"("})",
                 ".blocks.10: is longer than a count byte can say (255)"},
        BadSmbus{"BlockListedTwice", R"("address": 1, "blocks": {"10": "", "0x10": ""})",
                 ".blocks.10: names a command already listed"},
        BadSmbus{"WordAndBlock", R"("address": 1, "words": "10", "blocks": {"10": ""})",
                 ".blocks.10: is listed in \"words\" or \"send_byte\" too"},
        BadSmbus{"WordAndSendByte", R"("address": 1, "words": "10", "send_byte": "10")",
                 ".send_byte: command 0x10 is listed twice"},
        BadSmbus{"UnknownProcessCall", R"("address": 1, "process_call": "mul")",
                 ".process_call: must be \"add\" or \"swap\""}),
    CaseName());

}  // namespace
}  // namespace vt
