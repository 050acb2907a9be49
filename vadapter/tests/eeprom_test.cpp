// The serial EEPROM: page writes that wrap in their page, one- and two-byte
// memory addresses, reads that wrap at the end of the memory or continue
// from the pointer, block select (the high address bits in the device
// address), the write cycle during which it acknowledges nothing
// (acknowledge polling), and its contents in the state file.
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "hex.h"
#include "observer_text.h"

namespace vt {
namespace {

using vd2xx::Handle;

constexpr const char* kPattern = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";

std::string eeprom(const std::string& more) {
    return oneDevice(8, R"([{"kind": "eeprom")" + (more.empty() ? "" : ", " + more) + "}]");
}

std::string joined(const std::string& a, const std::string& b) {
    return a.empty() || b.empty() ? a + b : a + ", " + b;
}

// The replies of byteOut are one acknowledge bit each (0: ACK).
Bytes writeBytes(const Bytes& bytes) {
    Bytes out;
    for (uint8_t value : bytes)
        out = out + byteOut(value);
    return out;
}

struct Read {
    Bytes pointer;  // written after 0xA0 before a repeated start; empty: no address write
    uint32_t length;
    const char* expected;
};

struct MemoryCase {
    const char* name;
    std::string config;
    std::vector<Bytes> writes;  // each a transaction after 0xA0, ended by a stop
    std::vector<Read> reads;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class EepromMemory : public AdapterTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(EepromMemory, WritesAndReadsAsTheChipDoes) {
    const MemoryCase& c = GetParam();
    load(eeprom(joined(R"("write_cycle_ms": 0)", c.config)));
    const Handle handle = openI2c();
    for (const Bytes& data : c.writes) {
        write(handle, startCondition() + writeBytes(Bytes{0xA0} + data) + stopCondition());
        EXPECT_EQ(read(handle, static_cast<uint32_t>(data.size() + 1)),
                  Bytes(data.size() + 1, 0x00))
            << "every byte acknowledged";
    }
    for (const Read& r : c.reads) {
        Bytes stream = startCondition();
        if (!r.pointer.empty())
            stream = stream + writeBytes(Bytes{0xA0} + r.pointer) + startCondition();
        stream = stream + byteOut(0xA1);
        for (uint32_t i = 0; i < r.length; ++i)
            stream = stream + byteIn(i + 1 < r.length);
        write(handle, stream + stopCondition());
        const uint32_t acks = static_cast<uint32_t>(r.pointer.size()) + (r.pointer.empty() ? 1 : 2);
        EXPECT_EQ(read(handle, acks), Bytes(acks, 0x00));
        EXPECT_EQ(vd2xx::toHex(read(handle, r.length)), r.expected);
    }
    for (const auto& warning : warnings()) {
        // A byte read that ends in 1 meets the chip driving the acknowledge
        // high in these streams; nothing else may show.
        EXPECT_EQ(warning.rfind("contention on SDA: the chip drives it high", 0), 0u) << warning;
    }
}

const std::string kPatternData = std::string(R"("size": 16, "data": ")") + kPattern + "\"";

INSTANTIATE_TEST_SUITE_P(
    Table, EepromMemory,
    ::testing::Values(
        MemoryCase{"PageWrite", "", {{0x10, 0x01, 0x02, 0x03}}, {{{0x0F}, 5, "ff010203ff"}}},
        MemoryCase{"PageWrapOverwritesThePageStart",
                   "",
                   {{0x06, 0xA1, 0xA2, 0xA3, 0xA4}},
                   {{{0x00}, 9, "a3a4ffffffffa1a2ff"}}},
        MemoryCase{"MoreThanAPageKeepsTheLastBytes",
                   R"("page": 8)",
                   {{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                   {{{0x00}, 8, "090a030405060708"}}},
        MemoryCase{"TwoByteAddressHighByteFirst",
                   R"("size": 4096, "page": 32)",
                   {{0x01, 0x23, 0xAA, 0xBB}},
                   {{{0x01, 0x22}, 4, "ffaabbff"}, {{0x00, 0x01}, 1, "ff"}}},
        MemoryCase{"ReadWrapsAtTheEndOfMemory", kPatternData, {}, {{{0x0E}, 4, "eeff0011"}}},
        MemoryCase{"AddressBitsBeyondTheMemoryAreIgnored", kPatternData, {}, {{{0x13}, 1, "33"}}},
        MemoryCase{"ReadWithoutAddressContinuesFromThePointer",
                   kPatternData,
                   {{0x05}},
                   {{{}, 2, "5566"}, {{0x02}, 2, "2233"}, {{}, 2, "4455"}}},
        MemoryCase{"AfterAWriteThePointerFollowsTheLastByte",
                   "",
                   {{0x06, 0x01, 0x02, 0x03}},
                   {{{}, 1, "ff"}, {{0x08}, 1, "ff"}, {{0x00}, 1, "03"}}},
        // The data before a repeated start is dropped; the memory address holds.
        MemoryCase{"AWriteEndedByARepeatedStartWritesNothing",
                   "",
                   {},
                   {{{0x10, 0x55}, 1, "ff"}, {{0x10}, 1, "ff"}}}),
    CaseName());

// Block select: a part larger than its address bytes reach answers at two,
// four or eight device addresses, whose low bits are the memory address's
// high bits. Each access names the device address it uses.
struct BlockWrite {
    uint8_t device;
    Bytes bytes;       // the memory address, then the data
    const char* note;  // what the part says it wrote
};

struct BlockRead {
    uint8_t device;
    Bytes pointer;  // empty: a read from the current pointer
    uint32_t length;
    const char* expected;
};

struct BlockCase {
    const char* name;
    std::string config;
    std::vector<BlockWrite> writes;
    std::vector<BlockRead> reads;
    std::vector<uint8_t> silent;  // addresses nothing answers
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class EepromBlockSelect : public AdapterTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(EepromBlockSelect, TakesTheHighAddressBitsFromTheDeviceAddress) {
    const BlockCase& c = GetParam();
    load(eeprom(joined(R"("write_cycle_ms": 0)", c.config)));
    const Handle handle = openI2c();
    for (const BlockWrite& w : c.writes) {
        write(handle, startCondition() +
                          writeBytes(Bytes{static_cast<uint8_t>(w.device << 1)} + w.bytes) +
                          stopCondition());
        const auto acks = static_cast<uint32_t>(w.bytes.size() + 1);
        EXPECT_EQ(read(handle, acks), Bytes(acks, 0x00)) << "every byte acknowledged";
        EXPECT_EQ(notes().back(), w.note);
    }
    for (const BlockRead& r : c.reads) {
        Bytes stream = startCondition();
        if (!r.pointer.empty()) {
            stream = stream + writeBytes(Bytes{static_cast<uint8_t>(r.device << 1)} + r.pointer) +
                     startCondition();
        }
        stream = stream + byteOut(static_cast<uint8_t>(r.device << 1 | 1));
        for (uint32_t i = 0; i < r.length; ++i)
            stream = stream + byteIn(i + 1 < r.length);
        write(handle, stream + stopCondition());
        const uint32_t acks = static_cast<uint32_t>(r.pointer.size()) + (r.pointer.empty() ? 1 : 2);
        EXPECT_EQ(read(handle, acks), Bytes(acks, 0x00));
        EXPECT_EQ(vd2xx::toHex(read(handle, r.length)), r.expected) << "read at " << int(r.device);
    }
    for (uint8_t address : c.silent) {
        write(handle,
              startCondition() + byteOut(static_cast<uint8_t>(address << 1)) + stopCondition());
        EXPECT_EQ(read(handle, 1), Bytes{0x01}) << int(address) << " is not this part's";
    }
    for (const auto& warning : warnings())
        EXPECT_EQ(warning.rfind("contention on SDA: the chip drives it high", 0), 0u) << warning;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EepromBlockSelect,
    ::testing::Values(
        BlockCase{
            "Size512AnswersAtTwoAddresses",
            R"("size": 512, "page": 16, "address": 82)",
            {{0x53, {0x10, 0xAA, 0xBB}, "eeprom 0x52 writes 2 bytes at 0x110, busy for 0 us"}},
            {{0x52, {0x10}, 2, "ffff"}, {0x53, {0x0F}, 4, "ffaabbff"}},
            {0x50, 0x51, 0x54}},
        // The page wraps in its block's last page; a read runs on past the
        // end of the whole memory to its start.
        BlockCase{"Size1024PageWrapAndReadWrap",
                  R"("size": 1024, "page": 8, "address": 84, "data": "C0 C1")",
                  {{0x57,
                    {0xFA, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                    "eeprom 0x54 writes 9 bytes at 0x3FA, busy for 0 us"}},
                  {{0x57, {0xF8}, 8, "0708090203040506"}, {0x57, {0xFE}, 4, "0506c0c1"}},
                  {0x53, 0x58}},
        // A read runs from one block into the next; the current-address read
        // continues from the pointer, whichever device address it names.
        BlockCase{"Size2048EightBlocks",
                  R"("size": 2048, "page": 16, "data": "C0")",
                  {{0x50, {0xFF, 0x11}, "eeprom 0x50 writes 1 bytes at 0x0FF, busy for 0 us"},
                   {0x51, {0x00, 0x22}, "eeprom 0x50 writes 1 bytes at 0x100, busy for 0 us"},
                   {0x57, {0xFF, 0x77}, "eeprom 0x50 writes 1 bytes at 0x7FF, busy for 0 us"},
                   {0x55, {0x40, 0x55}, "eeprom 0x50 writes 1 bytes at 0x540, busy for 0 us"}},
                  {{0x50, {0xFF}, 2, "1122"},
                   {0x57, {0xFF}, 3, "77c0ff"},
                   {0x55, {0x3F}, 1, "ff"},
                   {0x52, {}, 1, "55"},
                   {0x51, {0x00}, 1, "22"}},
                  {0x4F, 0x58}},
        BlockCase{
            "Size128KiBAnswersAtTwoAddresses",
            R"("size": 131072, "page": 128, "address": 86)",
            {{0x57,
              {0xFF, 0xFE, 0xA1, 0xA2},
              "eeprom 0x56 writes 2 bytes at 0x1FFFE, busy for 0 us"},
             {0x56, {0x00, 0x00, 0xB0}, "eeprom 0x56 writes 1 bytes at 0x00000, busy for 0 us"},
             {0x57, {0x00, 0x00, 0xB1}, "eeprom 0x56 writes 1 bytes at 0x10000, busy for 0 us"}},
            {{0x57, {0xFF, 0xFE}, 3, "a1a2b0"}, {0x56, {0xFF, 0xFF}, 2, "ffb1"}},
            {0x54, 0x55}},
        BlockCase{
            "Size512KiBPageWrapsInTheLastBlock",
            R"("size": 524288, "page": 8)",
            {{0x57, {0xFF, 0xFE, 1, 2, 3}, "eeprom 0x50 writes 3 bytes at 0x7FFFE, busy for 0 us"}},
            {{0x57, {0xFF, 0xF8}, 8, "03ffffffffff0102"}, {0x53, {0x00, 0x00}, 1, "ff"}},
            {0x4F}}),
    CaseName());

uint64_t nowNs() {
    return vd2xx_modeled_time_ns();
}

using Eeprom = AdapterTest;

// After the stop of a write the chip answers nothing for its write cycle:
// neither its address (polled here, one USB write and read per poll) nor
// the data of a write sent meanwhile. The write cycle lasts 5 ms unless the
// scenario says otherwise; the bus runs at 400 kHz.
TEST_F(Eeprom, AcknowledgesNothingDuringItsWriteCycle) {
    load(eeprom(""));
    const Handle handle = openMpsse();
    write(handle, Bytes{0x8A, 0x86, 74, 0x00, 0x8D} + pins(0x13, 0x13));
    write(handle, startCondition() + writeBytes({0xA0, 0x00, 0x42}) + stopCondition());
    const uint64_t stoppedNs = nowNs();
    EXPECT_EQ(read(handle, 3), Bytes(3, 0x00));
    write(handle, startCondition() + writeBytes({0xA0, 0x01, 0x99}) + stopCondition());
    EXPECT_EQ(read(handle, 3), Bytes(3, 0x01)) << "the address and the data not acknowledged";
    // The modeled time after each poll's USB write: its address byte is
    // answered in the last microseconds before that.
    uint64_t lastRefusedNs = 0;
    uint64_t acknowledgedNs = 0;
    for (int poll = 0; poll < 100 && acknowledgedNs == 0; ++poll) {
        write(handle, startCondition() + byteOut(0xA0) + stopCondition());
        const uint64_t sentNs = nowNs() - stoppedNs;
        (read(handle, 1) == Bytes{0x00} ? acknowledgedNs : lastRefusedNs) = sentNs;
    }
    ASSERT_NE(acknowledgedNs, 0u) << "never ready again";
    EXPECT_GT(lastRefusedNs, 4'500'000u) << "refused for the whole cycle";
    EXPECT_GE(acknowledgedNs, 5'000'000u);
    EXPECT_LT(acknowledgedNs, 5'500'000u) << "ready one poll after the cycle";
    const Json device = state().at("devices").at(0).at("bus").at("devices").at(0);
    EXPECT_EQ(device.at("memory").get<std::string>().substr(0, 4), "42ff");
    EXPECT_EQ(device.at("busy"), false);
}

// The contents survive a new installation (as in a new process) through the
// state file; a memory of another size starts from the scenario's contents.
TEST_F(Eeprom, KeepsItsContentsInTheStateFile) {
    const std::string path = temporaryPath("eeprom-state.json");
    std::filesystem::remove(path);
    setEnvironment("VD2XX_STATE", path.c_str());
    const auto memory = [this] {
        return state()
            .at("devices")
            .at(0)
            .at("bus")
            .at("devices")
            .at(0)
            .at("memory")
            .get<std::string>()
            .substr(0, 6);
    };
    load(eeprom(R"("size": 16, "data": "01 02 03")"));
    EXPECT_EQ(memory(), "010203");
    const Handle handle = openI2c();
    write(handle, startCondition() + writeBytes({0xA0, 0x01, 0xAA}) + stopCondition());
    const Json saved = Json::parse(observer_text::fileText(path));
    EXPECT_EQ(saved.at("eeproms").at("VT000001/bus0").at("memory").get<std::string>().substr(0, 6),
              "01aa03");

    load(eeprom(R"("size": 16, "data": "01 02 03")"));
    EXPECT_EQ(memory(), "01aa03");
    load(eeprom(R"("size": 32, "data": "01 02 03")"));
    EXPECT_EQ(memory(), "010203");

    std::ofstream(path) << R"({"eeproms": {"VT000001/bus0": {"memory": "0"}}})";
    EXPECT_EQ(vd2xx_load_scenario(eeprom("").c_str()), -1);
    EXPECT_NE(std::string(vd2xx_last_error())
                  .find("eeproms.VT000001/bus0.memory must be the memory as hex byte pairs"),
              std::string::npos)
        << vd2xx_last_error();
    std::filesystem::remove(path);
}

// The pointer of a part above 64 KiB goes beyond 16 bits; the state file
// keeps it for the next process, whose current-address read goes on there.
TEST_F(Eeprom, KeepsAPointerAbove64KiBInTheStateFile) {
    const std::string path = temporaryPath("eeprom-pointer.json");
    std::filesystem::remove(path);
    setEnvironment("VD2XX_STATE", path.c_str());
    const std::string scenario = eeprom(R"("size": 131072, "page": 128, "write_cycle_ms": 0)");
    load(scenario);
    Handle handle = openI2c();
    write(handle, startCondition() + writeBytes({0xA2, 0xFF, 0xFE, 0x5A}) + stopCondition());
    write(handle, startCondition() + writeBytes({0xA2, 0xFF, 0xFE}) + stopCondition());
    EXPECT_EQ(read(handle, 7), Bytes(7, 0x00));

    load(scenario);  // as the next process finds the part
    handle = openI2c();
    write(handle, startCondition() + byteOut(0xA1) + byteIn(false) + stopCondition());
    EXPECT_EQ(read(handle, 2), (Bytes{0x00, 0x5A})) << vd2xx_last_error();
    for (const auto& warning : warnings())
        EXPECT_EQ(warning.rfind("contention on SDA: the chip drives it high", 0), 0u) << warning;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vt
