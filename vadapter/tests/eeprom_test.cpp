// The serial EEPROM: page writes that wrap in their page, one- and two-byte
// memory addresses, reads that wrap at the end of the memory or continue
// from the pointer, the write cycle during which it acknowledges nothing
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

}  // namespace
}  // namespace vt
