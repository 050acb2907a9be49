// The one bus numbering: the first bus above the kernel's /dev/i2c-N (a
// directory of the test's own stands in for /dev), TAVREL_I2C_FIRST_BUS,
// numbers to channels and names to numbers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace {

namespace fs = std::filesystem;

// Two MPSSE channels behind a UART that is not one, the second with a serial
// number that fills the record's field, the third with the first's description.
const char* const kScenario = R"({"devices": [
  {"type": 5, "locid": 33, "serial": "VU000001", "description": "Virtual UART"},
  {"type": 8, "locid": 49, "flags": 2, "serial": "VA000001", "description": "Sensor bus"},
  {"type": 8, "locid": 65, "flags": 2, "serial": "ABCDEFGHIJKLMNOP", "description": "Probe bus"},
  {"type": 6, "locid": 81, "flags": 2, "serial": "VD000001A", "description": "Sensor bus"}
]})";

// Each test runs against its own directory, named after the test, and the scenario's three MPSSE
// channels: index 0 is VA000001, 1 is ABCDEFGHIJKLMNOP, 2 is VD000001A. The UART takes no index. A
// channel's bus number is the first bus plus its index, so the expected numbers below follow from
// the entries a test makes and from TAVREL_I2C_FIRST_BUS.
class BusNumbers : public ::testing::Test {
  protected:
    void SetUp() override {
        dev_ = fs::path(::testing::TempDir()) /
               ("tavrel-dev-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Entries left by an aborted run would raise the first bus, so the directory starts out
        // empty.
        fs::remove_all(dev_);
        fs::create_directories(dev_);
        setenv("TAVREL_I2C_DEV_DIR", dev_.c_str(), 1);
        unsetenv("TAVREL_I2C_FIRST_BUS");
        adapter::load(kScenario);
        // Clearing after the load leaves the logs with what the test body itself causes.
        adapter::clearLogs();
    }
    void TearDown() override {
        // EXPECT rather than ASSERT: a warning fails the test but the cleanup below still runs.
        // The environment belongs to the whole process, so a variable left set would reach later
        // tests.
        EXPECT_TRUE(adapter::warnings().empty()) << ::testing::PrintToString(adapter::warnings());
        unsetenv("TAVREL_I2C_DEV_DIR");
        unsetenv("TAVREL_I2C_FIRST_BUS");
        fs::remove_all(dev_);
        adapter::reset();
    }
    // Entries of the stand-in /dev.
    void make(const std::vector<std::string>& names) {
        // Files add up within a test; a second call keeps the entries of the first.
        for (const std::string& name : names)
            std::ofstream(dev_ / name).put('\n');
    }
    // A failed call gives nullopt. The odd start value exposes a call that returns FT_OK without
    // writing its result.
    std::optional<uint32_t> first() {
        uint32_t value = 0xDEADBEEF;
        if (I2C_GetFirstBus(&value) != FT_OK) return std::nullopt;
        return value;
    }
    fs::path dev_;
};

TEST_F(BusNumbers, FirstBusIsOneAboveTheKernelsHighestAdapter) {
    EXPECT_EQ(first(), 0u) << "no /dev/i2c-N at all";
    // Entries that are not the kernel's names count for nothing.
    make({"i2c-", "i2c-x", "i2c-01", "i2c-2a", "tty0", "i2c"});
    // Reading "i2c-01" as 1 would give 2 here, and stopping at the letter in "i2c-2a" would give
    // 3.
    EXPECT_EQ(first(), 0u);
    make({"i2c-0", "i2c-3", "i2c-1"});
    EXPECT_EQ(first(), 4u) << "the highest N counts, not how many there are";
    // N compares as a number: as text "i2c-3" would sort above "i2c-11" and the answer would stay
    // 4.
    make({"i2c-11"});
    EXPECT_EQ(first(), 12u);
    setenv("TAVREL_I2C_DEV_DIR", (dev_ / "absent").c_str(), 1);
    EXPECT_EQ(first(), 0u) << "a directory that is not there holds no adapter";
}

// With adapters 0 and 1 present the default is 2. A valid setting replaces it as it stands, even
// "0", which lies on a kernel number. 1048575 is accepted and 1048576 is not; signs, spaces, hex
// and a value too large for 32 bits are refused rather than partly read.
TEST_F(BusNumbers, TheEnvironmentSetsTheFirstBusOrIsRefused) {
    make({"i2c-0", "i2c-1"});
    const struct {
        const char* setting;
        std::optional<uint32_t> first;
    } cases[] = {
        {"", 2u},  // empty: as if unset
        {"0", 0u},
        {"7", 7u},
        {"1048575", 1048575u},
        {"1048576", std::nullopt},
        {"-1", std::nullopt},
        {"+3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        setenv("TAVREL_I2C_FIRST_BUS", c.setting, 1);
        uint32_t value = 0xDEADBEEF;
        const FT_STATUS status = I2C_GetFirstBus(&value);
        if (c.first) {
            EXPECT_EQ(status, FT_OK) << c.setting;
            EXPECT_EQ(value, *c.first) << c.setting;
        } else {
            EXPECT_EQ(status, FT_INVALID_PARAMETER) << c.setting;
            EXPECT_EQ(value, 0xDEADBEEFu) << c.setting << ": untouched";
        }
    }
    EXPECT_EQ(I2C_GetFirstBus(nullptr), FT_INVALID_PARAMETER);
}

// Kernel adapters 0 to 3 put the three channels on buses 4 to 6. With the first bus at 20, bus 4
// is neither a kernel number nor a channel, so it is not found. With it at 2, channels 0 and 1
// fall on kernel buses 2 and 3 and cannot be reached, while channel 2 keeps bus 4: the numbering
// does not close up around the kernel's adapters.
TEST_F(BusNumbers, EachNumberMapsToItsChannelAndAKernelNumberNeverDoes) {
    make({"i2c-0", "i2c-1", "i2c-2", "i2c-3"});
    struct Case {
        const char* firstBus;  // TAVREL_I2C_FIRST_BUS, null for unset
        uint32_t bus;
        FT_STATUS status;
        // Compared when status is FT_OK; for the other rows the output must stay untouched.
        uint32_t index;
    };
    const Case cases[] = {
        {nullptr, 0, I2C_STATUS_KERNEL_BUS, 0},
        {nullptr, 3, I2C_STATUS_KERNEL_BUS, 0},
        {nullptr, 4, FT_OK, 0},
        {nullptr, 5, FT_OK, 1},
        {nullptr, 6, FT_OK, 2},
        {nullptr, 7, FT_DEVICE_NOT_FOUND, 0},
        {nullptr, 0xFFFFFFFF, FT_DEVICE_NOT_FOUND, 0},
        {"20", 4, FT_DEVICE_NOT_FOUND, 0},
        {"20", 19, FT_DEVICE_NOT_FOUND, 0},
        {"20", 20, FT_OK, 0},
        {"20", 22, FT_OK, 2},
        {"20", 23, FT_DEVICE_NOT_FOUND, 0},
        // Moved onto the kernel's numbers: those stay the kernel's.
        {"2", 2, I2C_STATUS_KERNEL_BUS, 0},
        {"2", 3, I2C_STATUS_KERNEL_BUS, 0},
        {"2", 4, FT_OK, 2},
        {"2", 5, FT_DEVICE_NOT_FOUND, 0},
        {"x", 4, FT_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        if (c.firstBus)
            setenv("TAVREL_I2C_FIRST_BUS", c.firstBus, 1);
        else
            unsetenv("TAVREL_I2C_FIRST_BUS");
        uint32_t index = 0xDEADBEEF;
        const std::string what = std::string("first ") + (c.firstBus ? c.firstBus : "unset") +
                                 ", bus " + std::to_string(c.bus);
        EXPECT_EQ(I2C_BusChannel(c.bus, &index), c.status) << what;
        EXPECT_EQ(index, c.status == FT_OK ? c.index : 0xDEADBEEFu) << what;
    }
    EXPECT_EQ(I2C_BusChannel(4, nullptr), FT_INVALID_PARAMETER);
}

// The first bus is 2 here, so channels 0, 1 and 2 are buses 2, 3 and 4. The near misses rule out
// prefix matches, a comparison cut off at the record's sixteen characters, and ignoring case.
TEST_F(BusNumbers, ANameSelectsByItsWholeSerialNumberOrDescriptionAndOnlyWhenUnique) {
    make({"i2c-0", "i2c-1"});
    const struct {
        const char* name;
        FT_STATUS status;
        uint32_t bus;
    } cases[] = {
        {"VA000001", FT_OK, 2},
        {"ABCDEFGHIJKLMNOP", FT_OK, 3},  // sixteen characters, no terminator in the record
        {"ABCDEFGHIJKLMNO", FT_DEVICE_NOT_FOUND, 0},
        {"ABCDEFGHIJKLMNOPQ", FT_DEVICE_NOT_FOUND, 0},
        {"VD000001A", FT_OK, 4},
        {"Probe bus", FT_OK, 3},
        {"Sensor bus", FT_INVALID_ARGS, 0},    // two channels carry it
        {"VU000001", FT_DEVICE_NOT_FOUND, 0},  // not an MPSSE channel
        {"Virtual UART", FT_DEVICE_NOT_FOUND, 0},
        {"VA00000", FT_DEVICE_NOT_FOUND, 0},
        {"va000001", FT_DEVICE_NOT_FOUND, 0},
        {"", FT_INVALID_PARAMETER, 0},
    };
    for (const auto& c : cases) {
        uint32_t bus = 0xDEADBEEF;
        EXPECT_EQ(I2C_FindBus(c.name, &bus), c.status) << c.name;
        EXPECT_EQ(bus, c.status == FT_OK ? c.bus : 0xDEADBEEFu) << c.name;
        if (c.status != FT_OK) continue;
        // Round trip: the number found for a name must lead back, through the channel index, to a
        // channel that carries that name.
        uint32_t index = 0;
        ASSERT_EQ(I2C_BusChannel(bus, &index), FT_OK) << c.name;
        ChannelInfo info = {};
        ASSERT_EQ(I2C_GetChannelInfo(index, &info), FT_OK);
        // The length is bounded because a full serial field has no terminator to stop at.
        const std::string serial(info.SerialNumber, strnlen(info.SerialNumber, 16));
        const std::string description(info.Description, strnlen(info.Description, 64));
        EXPECT_TRUE(serial == c.name || description == c.name)
            << c.name << " found bus " << bus << ", which is " << serial;
    }
    uint32_t bus = 0;
    EXPECT_EQ(I2C_FindBus(nullptr, &bus), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_FindBus("VA000001", nullptr), FT_INVALID_PARAMETER);

    // A channel moved onto a kernel adapter's number cannot be reached by it.
    setenv("TAVREL_I2C_FIRST_BUS", "1", 1);
    bus = 0xDEADBEEF;
    EXPECT_EQ(I2C_FindBus("VA000001", &bus), I2C_STATUS_KERNEL_BUS);
    EXPECT_EQ(bus, 0xDEADBEEFu);
    EXPECT_EQ(I2C_FindBus("ABCDEFGHIJKLMNOP", &bus), FT_OK);
    EXPECT_EQ(bus, 2u);
}

// Looking up numbers and names must neither open a channel nor write to it. The two ASSERTs make
// sure both lookups ran through to a result before the call log is searched; other driver calls
// may appear in it.
TEST_F(BusNumbers, TheNumberingPutsNothingOnAnyChannel) {
    make({"i2c-0"});
    uint32_t value = 0;
    ASSERT_EQ(I2C_BusChannel(1, &value), FT_OK);
    ASSERT_EQ(I2C_FindBus("Probe bus", &value), FT_OK);
    for (const auto& call : adapter::calls()) {
        const std::string name = call.value("call", "");
        EXPECT_TRUE(name != "FT_Open" && name != "FT_OpenEx" && name != "FT_Write") << call.dump();
    }
}

}  // namespace
