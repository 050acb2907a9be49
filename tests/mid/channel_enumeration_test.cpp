// Counting, information and open of MPSSE-capable channels over the driver's
// device list: which records count, in which order, and which driver device
// number an I2C channel index opens.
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

struct Listed {
    uint32_t type;
    uint32_t locId;
};

struct EnumerationCase {
    const char* name;
    std::vector<Listed> devices;
    std::vector<uint32_t> channelPositions;  // driver device number of I2C channel 0, 1, ...
};

void PrintTo(const EnumerationCase& c, std::ostream* os) {
    *os << c.name;
}

class Enumeration : public ::testing::TestWithParam<EnumerationCase> {
  protected:
    void SetUp() override {
        std::vector<std::string> list;
        for (const auto& d : GetParam().devices)
            list.push_back(device(d.type, d.locId));
        adapter::load(scenario(list));
    }

    static std::string serialOf(const Listed& d) {
        return "VA" + std::to_string(d.type) + std::to_string(d.locId);
    }
};

// Filled with a pattern so that any write to it shows.
ChannelInfo untouchedRecord() {
    ChannelInfo record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

bool sameBytes(const ChannelInfo& a, const ChannelInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

FT_HANDLE const kUntouchedHandle = reinterpret_cast<FT_HANDLE>(0x5A5A);

TEST_P(Enumeration, CountsInfoAndOpenFollowTheCapableRecordsInListOrder) {
    const auto& c = GetParam();
    const auto channels = static_cast<uint32_t>(c.channelPositions.size());

    uint32_t count = 99;
    ASSERT_EQ(I2C_GetNumChannels(&count), FT_OK);
    EXPECT_EQ(count, channels);

    for (uint32_t index = 0; index < channels; ++index) {
        const Listed& listed = c.devices[c.channelPositions[index]];
        ChannelInfo record = untouchedRecord();
        ASSERT_EQ(I2C_GetChannelInfo(index, &record), FT_OK) << "channel " << index;
        EXPECT_EQ(record.Type, listed.type) << "channel " << index;
        EXPECT_EQ(record.LocId, listed.locId) << "channel " << index;
        EXPECT_EQ(recordText(record.SerialNumber), serialOf(listed)) << "channel " << index;

        adapter::clearLogs();
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(I2C_OpenChannel(index, &handle), FT_OK) << "channel " << index;
        EXPECT_NE(handle, nullptr);
        const auto opens = adapter::calls("FT_Open");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].at("index"), c.channelPositions[index]) << "channel " << index;
        EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    }

    // No such channel: the first index past the capable channels (which may
    // still lie within the device count) and the index whose channel-level
    // value exceeds the device count. Both give status 1, outputs untouched,
    // nothing opened.
    const auto devices = static_cast<uint32_t>(c.devices.size());
    for (uint32_t index : {channels, devices}) {
        adapter::clearLogs();
        const unsigned hooksBefore = Infra_DbgStatusCount();
        ChannelInfo record = untouchedRecord();
        EXPECT_EQ(I2C_GetChannelInfo(index, &record), FT_INVALID_HANDLE) << "index " << index;
        EXPECT_TRUE(sameBytes(record, untouchedRecord())) << "index " << index;

        FT_HANDLE handle = kUntouchedHandle;
        EXPECT_EQ(I2C_OpenChannel(index, &handle), FT_INVALID_HANDLE) << "index " << index;
        EXPECT_EQ(handle, kUntouchedHandle) << "index " << index;
        EXPECT_TRUE(adapter::calls("FT_Open").empty()) << "index " << index;
        EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore + 2);
        EXPECT_EQ(Infra_DbgLastStatus(), FT_INVALID_HANDLE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DeviceLists, Enumeration,
    ::testing::Values(
        // A UART-only device first, then both channels of a type 6 chip.
        EnumerationCase{"WorkedExample", {{5, 1}, {6, 1}, {6, 2}}, {1, 2}},
        EnumerationCase{"NoDevice", {}, {}},
        EnumerationCase{"NoneCapable", {{5, 1}, {4, 2}, {7, 3}, {7, 4}, {6, 3}}, {}},
        EnumerationCase{"Type7FourRecordsAreTwoChannels", {{7, 1}, {7, 2}, {7, 3}, {7, 4}}, {0, 1}},
        EnumerationCase{"Type4OnlyItsFirstChannel", {{4, 2}, {4, 1}}, {1}},
        EnumerationCase{"Type8WhateverItsLocId", {{8, 0}, {8, 0x37}, {8, 0xF}}, {0, 1, 2}},
        EnumerationCase{"NonCapableFirst", {{5, 1}, {4, 2}, {8, 5}}, {2}},
        // Only the low four bits of LocId name the channel.
        EnumerationCase{"LowFourBitsOfLocId",
                        {{6, 0x21}, {6, 0x12}, {6, 0x13}, {4, 0x31}, {4, 0x12}},
                        {0, 1, 3}}),
    CaseName());

TEST(CapabilityTest, TypeCodesOutsideTheFourNeverCount) {
    for (uint32_t type : {0u, 1u, 2u, 3u, 5u, 9u, 0x104u, 0xFFFFFFFFu}) {
        for (uint32_t locId : {0u, 1u, 2u}) {
            ChannelInfo record{};
            record.Type = type;
            record.LocId = locId;
            EXPECT_FALSE(Mid_CheckMPSSEAvailable(record)) << "type " << type << " LocId " << locId;
        }
    }
}

class ChannelRecord : public ChannelTest {};

// The record is the driver's, byte for byte, ftHandle and the open flag included.
TEST_F(ChannelRecord, IsHandedOnAsTheDriverDeliveredIt) {
    openChannel(scenario({device(5, 1), device(8, 1)}));

    uint32_t devices = 0;
    ASSERT_EQ(varFunctionPtrLst.FT_CreateDeviceInfoList(&devices), FT_OK);
    ASSERT_EQ(devices, 2u);
    std::vector<ChannelInfo> list(devices);
    ASSERT_EQ(varFunctionPtrLst.FT_GetDeviceInfoList(list.data(), &devices), FT_OK);

    ChannelInfo record = untouchedRecord();
    ASSERT_EQ(I2C_GetChannelInfo(0, &record), FT_OK);
    EXPECT_TRUE(sameBytes(record, list[1]));
    EXPECT_EQ(record.ftHandle, handle);
    EXPECT_EQ(record.Flags & 1u, 1u) << "open flag";
    EXPECT_EQ(record.ID, 264u);
    EXPECT_EQ(recordText(record.Description), "Virtual channel");
}

}  // namespace
}  // namespace mid_test
