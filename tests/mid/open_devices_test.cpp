// Open devices in the driver's list, whose records come back without a
// location: a channel this process opened keeps its place in the count and
// the index while it is open; a device open in another process (its record
// empty but for the open flag) and one opened past the library are skipped,
// and the channels after them move up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

enum class Held { No, Elsewhere, PastTheLibrary };

struct Listed {
    uint32_t type;
    uint32_t locId;
    Held held = Held::No;
};

struct OpenCase {
    const char* name;
    std::vector<Listed> devices;
    std::vector<uint32_t> openFirst;         // I2C channels opened before counting, in order
    std::vector<uint32_t> channelPositions;  // driver device number of I2C channel 0, 1, ...
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

std::string serialOf(const Listed& d) {
    return "VA" + std::to_string(d.type) + std::to_string(d.locId);
}

class OpenDevices : public ::testing::TestWithParam<OpenCase> {
  protected:
    void SetUp() override {
        std::vector<std::string> list;
        for (const Listed& d : GetParam().devices) {
            std::string one = device(d.type, d.locId);
            if (d.held == Held::Elsewhere)
                one.replace(one.find("\"flags\": 2"), 10, "\"flags\": 3");
            list.push_back(one);
        }
        adapter::load(scenario(list));
        for (size_t position = 0; position < GetParam().devices.size(); ++position) {
            if (GetParam().devices[position].held != Held::PastTheLibrary) continue;
            FT_HANDLE direct = nullptr;
            ASSERT_EQ(varFunctionPtrLst.FT_Open(static_cast<int>(position), &direct), FT_OK);
            direct_.push_back(direct);
        }
    }
    void TearDown() override {
        for (FT_HANDLE h : handles_) {
            if (h != nullptr) I2C_CloseChannel(h);
        }
        for (FT_HANDLE h : direct_)
            varFunctionPtrLst.FT_Close(h);
        adapter::reset();
    }

    // Opens I2C channel `index` and checks the driver device number it opened.
    void open(uint32_t index) {
        const uint32_t position = GetParam().channelPositions.at(index);
        adapter::clearLogs();
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(I2C_OpenChannel(index, &handle), FT_OK) << "channel " << index;
        const auto opens = adapter::calls("FT_Open");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].at("index"), position) << "channel " << index;
        handles_.at(index) = handle;
    }

    // Count and records of every channel, open or not.
    void expectChannels() {
        const OpenCase& c = GetParam();
        uint32_t count = 99;
        ASSERT_EQ(I2C_GetNumChannels(&count), FT_OK);
        EXPECT_EQ(count, c.channelPositions.size());
        for (uint32_t index = 0; index < c.channelPositions.size(); ++index) {
            const Listed& listed = c.devices[c.channelPositions[index]];
            ChannelInfo record{};
            ASSERT_EQ(I2C_GetChannelInfo(index, &record), FT_OK) << "channel " << index;
            EXPECT_STREQ(record.SerialNumber, serialOf(listed).c_str()) << "channel " << index;
            EXPECT_EQ(record.ftHandle, handles_[index]) << "channel " << index;
            EXPECT_EQ(record.LocId, handles_[index] != nullptr ? 0 : listed.locId)
                << "channel " << index << ": the driver's record, as it came";
        }
        // No channel beyond them.
        ChannelInfo beyond{};
        EXPECT_NE(I2C_GetChannelInfo(static_cast<uint32_t>(c.channelPositions.size()), &beyond),
                  FT_OK);
    }

    std::vector<FT_HANDLE> handles_ = std::vector<FT_HANDLE>(8, nullptr);
    std::vector<FT_HANDLE> direct_;
};

TEST_P(OpenDevices, OpenChannelsKeepTheirPlaceAndOthersProcessesDevicesAreSkipped) {
    const OpenCase& c = GetParam();
    for (uint32_t index : c.openFirst)
        ASSERT_NO_FATAL_FAILURE(open(index));
    expectChannels();

    // The rest open too, each at its own position; then all are open at once.
    for (uint32_t index = 0; index < c.channelPositions.size(); ++index) {
        if (handles_[index] == nullptr) {
            ASSERT_NO_FATAL_FAILURE(open(index));
        }
    }
    expectChannels();
    // An open channel opened again: the driver refuses it.
    FT_HANDLE again = nullptr;
    EXPECT_EQ(I2C_OpenChannel(0, &again), FT_DEVICE_NOT_OPENED);

    // Closed, every channel is where it was.
    for (FT_HANDLE& h : handles_) {
        if (h != nullptr) {
            ASSERT_EQ(I2C_CloseChannel(h), FT_OK);
        }
        h = nullptr;
    }
    expectChannels();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OpenDevices,
    ::testing::Values(
        OpenCase{"Type6Channel0ThenChannel1", {{6, 1}, {6, 2}}, {0}, {0, 1}},
        OpenCase{"Type6Channel1ThenChannel0", {{6, 1}, {6, 2}}, {1, 0}, {0, 1}},
        // Only the first two of its four records are channels, also while open.
        OpenCase{"Type7SecondChannelOpen", {{7, 1}, {7, 2}, {7, 3}, {7, 4}}, {1}, {0, 1}},
        OpenCase{"AfterOtherDevices", {{5, 1}, {8, 0x11}, {4, 2}, {6, 1}, {6, 2}}, {2}, {1, 3, 4}},
        // Another process has channel 0 of the dual chip: its channel 1 moves up.
        OpenCase{"Type6Channel0OpenElsewhere", {{6, 1, Held::Elsewhere}, {6, 2}}, {}, {1}},
        OpenCase{
            "Type8OpenElsewhere", {{8, 0x11}, {8, 0x21, Held::Elsewhere}, {8, 0x31}}, {1}, {0, 2}},
        // A device opened through the driver directly is unknown to the library:
        // without a location it cannot be told from a channel without an engine.
        OpenCase{
            "Type6Channel0OpenedPastTheLibrary", {{6, 1, Held::PastTheLibrary}, {6, 2}}, {0}, {1}}),
    CaseName{});

}  // namespace
}  // namespace mid_test
