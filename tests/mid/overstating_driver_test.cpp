// A driver that reports more than it may: more records filled than the room
// it was given, more devices than it lists, more bytes delivered or taken
// than were asked for or given, more bytes waiting than there are. The
// channel layer takes at most what fits; where counts are compared, a short
// transfer stays short. (The adapter's "overstate" fault makes the driver lie.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"
#include "record_text.h"

namespace mid_test {
namespace {

// The worked example's list: a UART-only device, then the two channels of a
// type 6 chip.
std::string threeDevices(const std::string& faults) {
    return scenario({device(5, 1), device(6, 1), device(6, 2)},
                    faults.empty() ? "" : R"("faults": [)" + faults + "]");
}

struct ListCase {
    const char* name;
    const char* faults;
    uint32_t room;  // the room each FT_GetDeviceInfoList call is given
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class OverstatedList : public ::testing::TestWithParam<ListCase> {};

// The count, the records and the device numbers are those of the three
// devices listed, whatever the driver claims; a record it claims to have
// filled but did not is no channel.
TEST_P(OverstatedList, CountsInfoAndOpenGoByTheRecordsThatFit) {
    const auto& c = GetParam();
    adapter::load(threeDevices(c.faults));

    uint32_t channels = 0;
    EXPECT_EQ(I2C_GetNumChannels(&channels), FT_OK);
    EXPECT_EQ(channels, 2u);

    ChannelInfo record{};
    ASSERT_EQ(I2C_GetChannelInfo(1, &record), FT_OK);
    EXPECT_EQ(recordText(record.SerialNumber), "VA62");
    ChannelInfo untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    record = untouched;
    EXPECT_EQ(I2C_GetChannelInfo(2, &record), FT_INVALID_HANDLE);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

    FT_HANDLE handle = nullptr;
    ASSERT_EQ(I2C_OpenChannel(1, &handle), FT_OK);
    EXPECT_EQ(adapter::calls("FT_Open").back().at("index"), 2);
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);

    const auto lists = adapter::calls("FT_GetDeviceInfoList");
    ASSERT_EQ(lists.size(), 4u);
    for (const auto& list : lists)
        EXPECT_EQ(list.at("room"), c.room);
    EXPECT_TRUE(adapter::warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, OverstatedList,
    ::testing::Values(
        ListCase{"RecordsBeyondTheRoom",
                 R"({"call": "FT_GetDeviceInfoList", "every": true, "overstate": 50})", 3},
        ListCase{"RecordsBeyondTheRoomByFourBillion",
                 R"({"call": "FT_GetDeviceInfoList", "every": true, "overstate": 4294967295})", 3},
        // Room for five, three filled: the other two records read as no device.
        ListCase{"MoreDevicesThanListed",
                 R"({"call": "FT_CreateDeviceInfoList", "every": true, "overstate": 2})", 5},
        // Four billion devices do not size the buffer: room for 4096 records.
        ListCase{"FourBillionDevices",
                 R"({"call": "FT_CreateDeviceInfoList", "every": true, "overstate": 4294967000})",
                 4096},
        ListCase{"Both",
                 R"({"call": "FT_CreateDeviceInfoList", "every": true, "overstate": 4294967000},
                    {"call": "FT_GetDeviceInfoList", "every": true, "overstate": 4294967000})",
                 4096}),
    CaseName());

class OverstatedRawIo : public ChannelTest {};

// The count handed up is at most the size: bytes beyond it were never in the
// buffer, nor given to the driver.
TEST_F(OverstatedRawIo, CountsAreBoundedByTheSize) {
    openChannel(scenario({device(8, 1)}, R"("faults": [
        {"call": "FT_Read", "every": true, "overstate": 7},
        {"call": "FT_Write", "every": true, "overstate": 7}])"));
    adapter::injectRx(0, {0x11, 0x22, 0x33});

    const uint8_t bytes[] = {0x80, 0x13, 0x13};
    uint32_t transferred = 99;
    EXPECT_EQ(FT_Channel_Write(PROTOCOL_I2C, handle, sizeof bytes, bytes, &transferred), FT_OK);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(adapter::calls("FT_Write").back().at("sent"), 10) << "the driver said 10";

    uint8_t received[4] = {0, 0, 0, 0x44};
    EXPECT_EQ(FT_Channel_Read(PROTOCOL_I2C, handle, 3, received, &transferred), FT_OK);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(adapter::hex({received[0], received[1], received[2], received[3]}), "11223344");
}

// With every count overstated the initialisation leaves the engine as an
// honest driver does, and the transfers put exactly the same streams on the
// wire and the same events on the bus; the byte-by-byte paths, which compare
// counts, take the overstated counts as complete transfers.
TEST(OverstatingDriver, PutsTheSameStreamsOnTheBusAsAnHonestDriver) {
    struct Run {
        std::vector<FT_STATUS> statuses;
        std::vector<uint8_t> read;
        std::vector<adapter::Bytes> writes;
        std::vector<std::string> events;
        Engine engine;
    };
    auto runWith = [](const std::string& faults) {
        const std::string bus = R"("bus": [{"kind": "register", "address": 80, "size": 16}])";
        adapter::load(scenario({device(8, 1, bus)}, faults));
        Run run;
        FT_HANDLE handle = nullptr;
        ChannelConf conf{100000, 2, 0};
        run.statuses.push_back(I2C_OpenChannel(0, &handle));
        run.statuses.push_back(I2C_InitChannel(handle, &conf));
        // The synchronisation polls as often as the echo takes, which the
        // longer reads of the lying driver change; what follows is the same.
        run.engine = engine();
        adapter::clearLogs();

        const uint8_t data[] = {0x02, 0xC3, 0x5A, 0x0F};
        uint32_t transferred = 0;
        uint8_t pointer = 0x02;
        uint8_t into[3] = {};
        // Byte by byte: register 2 onwards, then the pointer and a read back.
        run.statuses.push_back(I2C_DeviceWrite(handle, 0x50, 4, data, &transferred, 0x03));
        run.statuses.push_back(transferred == 4 ? FT_OK : FT_OTHER_ERROR);
        run.statuses.push_back(I2C_DeviceWrite(handle, 0x50, 1, &pointer, &transferred, 0x03));
        run.statuses.push_back(I2C_DeviceRead(handle, 0x50, 3, into, &transferred, 0x0B));
        run.read.assign(into, into + 3);
        // Fast path: the pointer, then a fast read of the same three bytes.
        run.statuses.push_back(I2C_DeviceWrite(handle, 0x50, 1, &pointer, &transferred, 0x13));
        run.statuses.push_back(I2C_DeviceRead(handle, 0x50, 3, into, &transferred, 0x13));
        run.read.insert(run.read.end(), into, into + 3);
        uint8_t levels = 0;
        run.statuses.push_back(FT_ReadGPIO(handle, &levels));
        run.statuses.push_back(I2C_CloseChannel(handle));

        run.writes = adapter::writes();
        run.events = adapter::events();
        return run;
    };

    const Run honest = runWith("");
    const Run lying = runWith(R"("faults": [
        {"call": "FT_CreateDeviceInfoList", "every": true, "overstate": 3},
        {"call": "FT_GetDeviceInfoList", "every": true, "overstate": 3},
        {"call": "FT_GetQueueStatus", "every": true, "overstate": 3},
        {"call": "FT_Read", "every": true, "overstate": 3},
        {"call": "FT_Write", "every": true, "overstate": 3}])");

    EXPECT_EQ(lying.statuses, std::vector<FT_STATUS>(honest.statuses.size(), FT_OK));
    EXPECT_EQ(honest.statuses, lying.statuses);
    EXPECT_EQ(honest.read, (std::vector<uint8_t>{0xC3, 0x5A, 0x0F, 0xC3, 0x5A, 0x0F}));
    EXPECT_EQ(lying.read, honest.read);
    EXPECT_EQ(lying.engine.divisor, honest.engine.divisor);
    EXPECT_EQ(lying.engine.lowValue, honest.engine.lowValue);
    EXPECT_TRUE(lying.engine.threePhase);
    EXPECT_FALSE(lying.engine.loopback);
    EXPECT_EQ(lying.engine.queued, 0u);
    EXPECT_EQ(lying.writes, honest.writes);
    EXPECT_EQ(lying.events, honest.events);
}

}  // namespace
}  // namespace mid_test
