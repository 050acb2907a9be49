// A chip unplugged by an "unplug" fault rule, and plugged in again with
// vd2xx_replug: what its handles, the device list and its bus do.
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace vt {
namespace {

using vd2xx::Handle;
using vd2xx::Status;

// A call on an open handle, as a program makes it.
using HandleCall = std::function<Status(Handle)>;

struct EntryCase {
    const char* name;
    const char* entry;
    HandleCall call;
    Status unplugged;  // what it returns once the chip is gone
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<EntryCase>& entryCases() {
    static const std::vector<EntryCase> cases = {
        {"Read", "FT_Read",
         [](Handle h) {
             uint8_t buffer[4];
             uint32_t got = 0;
             return FT_Read(h, buffer, sizeof buffer, &got);
         },
         vd2xx::kIoError},
        {"Write", "FT_Write",
         [](Handle h) {
             uint8_t bytes[] = {0xAA, 0x87};
             uint32_t sent = 0;
             return FT_Write(h, bytes, sizeof bytes, &sent);
         },
         vd2xx::kIoError},
        {"QueueStatus", "FT_GetQueueStatus",
         [](Handle h) {
             uint32_t waiting = 0;
             return FT_GetQueueStatus(h, &waiting);
         },
         vd2xx::kIoError},
        {"ResetDevice", "FT_ResetDevice", [](Handle h) { return FT_ResetDevice(h); },
         vd2xx::kDeviceNotFound},
        {"Purge", "FT_Purge", [](Handle h) { return FT_Purge(h, 3); }, vd2xx::kDeviceNotFound},
        {"UsbParameters", "FT_SetUSBParameters",
         [](Handle h) { return FT_SetUSBParameters(h, 65536, 65536); }, vd2xx::kDeviceNotFound},
        {"Chars", "FT_SetChars", [](Handle h) { return FT_SetChars(h, 0, 0, 0, 0); },
         vd2xx::kDeviceNotFound},
        {"Timeouts", "FT_SetTimeouts", [](Handle h) { return FT_SetTimeouts(h, 5000, 5000); },
         vd2xx::kDeviceNotFound},
        {"Latency", "FT_SetLatencyTimer", [](Handle h) { return FT_SetLatencyTimer(h, 2); },
         vd2xx::kDeviceNotFound},
        {"BitMode", "FT_SetBitMode", [](Handle h) { return FT_SetBitMode(h, 0, 2); },
         vd2xx::kDeviceNotFound},
        {"DeviceInfo", "FT_GetDeviceInfo",
         [](Handle h) {
             uint32_t type = 0, id = 0;
             char serial[16], description[64];
             return FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr);
         },
         vd2xx::kDeviceNotFound},
    };
    return cases;
}

uint32_t listed() {
    uint32_t count = 99;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    return count;
}

class UnplugAtACall : public AdapterTest, public ::testing::WithParamInterface<EntryCase> {};

// The rule's call is the first to fail; every call on the handle after it
// fails too, until FT_Close gives the handle back. The list keeps the chip
// until the next FT_CreateDeviceInfoList.
TEST_P(UnplugAtACall, FailsItAndEveryLaterCallOnTheHandle) {
    const EntryCase& c = GetParam();
    // openMpsse() makes one call of each of these.
    const std::string entry = c.entry;
    const bool byOpen =
        entry == "FT_SetTimeouts" || entry == "FT_SetLatencyTimer" || entry == "FT_SetBitMode";
    load(oneDevice(8, "[]",
                   R"("faults": [{"call": ")" + entry + R"(", "nth": )" +
                       std::to_string(byOpen ? 3 : 2) + R"(, "unplug": true}])"));
    const Handle handle = openMpsse();
    EXPECT_EQ(c.call(handle), vd2xx::kOk) << "the first call is before the rule";
    EXPECT_EQ(c.call(handle), c.unplugged);
    for (const EntryCase& other : entryCases())
        EXPECT_EQ(other.call(handle), other.unplugged) << other.name;

    vd2xx::DeviceRecord record{};
    uint32_t room = 1;
    EXPECT_EQ(FT_GetDeviceInfoList(&record, &room), vd2xx::kOk);
    EXPECT_EQ(room, 1u) << "listed until the list is made afresh";
    EXPECT_EQ(record.ftHandle, handle);
    EXPECT_EQ(listed(), 0u);
    Handle again = nullptr;
    EXPECT_EQ(FT_Open(0, &again), vd2xx::kDeviceNotFound);

    EXPECT_EQ(FT_Close(handle), vd2xx::kOk);
    EXPECT_EQ(FT_Close(handle), vd2xx::kInvalidHandle) << "the handle was given back";
    EXPECT_TRUE(state().at("devices").at(0).at("unplugged"));
    EXPECT_EQ(notes(), std::vector<std::string>{"the chip was unplugged"});
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, UnplugAtACall, ::testing::ValuesIn(entryCases()), CaseName());

struct RuleCase {
    const char* name;
    const char* rule;
    Status openStatus;  // of FT_Open at position 0 after one listing
    uint32_t listedAfter;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class UnplugRules : public AdapterTest, public ::testing::WithParamInterface<RuleCase> {};

// Rules on the calls that concern no open handle, and a rule's own status.
TEST_P(UnplugRules, TakeTheChipAtTheirCall) {
    const RuleCase& c = GetParam();
    load(oneDevice(8, "[]", std::string(R"("faults": [)") + c.rule + "]"));
    const uint32_t count = listed();
    Handle handle = nullptr;
    EXPECT_EQ(FT_Open(0, &handle), c.openStatus);
    EXPECT_EQ(count, c.listedAfter);
    EXPECT_EQ(listed(), 0u);
    if (c.openStatus == vd2xx::kOk) {
        uint8_t byte = 0xAA;
        uint32_t sent = 0;
        EXPECT_EQ(FT_Write(handle, &byte, 1, &sent), vd2xx::kIoError);
        EXPECT_EQ(FT_Close(handle), vd2xx::kOk);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UnplugRules,
    ::testing::Values(
        RuleCase{"AtTheListing",
                 R"({"call": "FT_CreateDeviceInfoList", "nth": 1, "unplug": true, "device": 0})",
                 vd2xx::kDeviceNotFound, 0},
        RuleCase{"AtTheOpen", R"({"call": "FT_Open", "nth": 1, "unplug": true})",
                 vd2xx::kDeviceNotFound, 1},
        RuleCase{"WithAStatusOfItsOwn",
                 R"({"call": "FT_Open", "nth": 1, "unplug": true, "status": 18})", 18, 1}),
    CaseName());

using UnplugByDevice = AdapterTest;

TEST_F(UnplugByDevice, ARuleWithADeviceTakesThatChipAtAnyCall) {
    load(oneDevice(8, "[]",
                   R"("faults": [{"call": "FT_GetLibraryVersion", "nth": 1, "unplug": true,
                                  "device": 0}])"));
    const Handle handle = openMpsse();
    uint32_t version = 0;
    EXPECT_EQ(FT_GetLibraryVersion(&version), vd2xx::kOk);
    EXPECT_EQ(FT_Purge(handle, 3), vd2xx::kDeviceNotFound);
    EXPECT_EQ(FT_Close(handle), vd2xx::kOk);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A dual-channel chip (two devices of one type at one USB location) and a
// single-channel chip beside it.
const char* kTwoChips = R"({"devices": [
    {"type": 6, "locid": 33, "serial": "VD000001A",
     "bus": [{"kind": "sensor", "address": 40, "power_pin": 0}]},
    {"type": 6, "locid": 34, "serial": "VD000001B"},
    {"type": 8, "locid": 17, "serial": "VA000001"}],
  "faults": [{"call": "FT_Write", "nth": 3, "unplug": true}]})";

using Replug = AdapterTest;

// Unplugging takes every channel of the chip and no other chip; plugged in
// again, each channel is a new device at power-up with a new handle, and
// the old handles stay dead until they are closed.
TEST_F(Replug, BringsEveryChannelOfTheChipBackAsANewDevice) {
    load(kTwoChips);
    const Handle first = openI2c(0);      // FT_Write 1
    write(first, upperPins(0x01, 0x01));  // FT_Write 2: the sensor powered
    const Handle second = openMpsse(1);
    const Handle other = openMpsse(2);
    EXPECT_TRUE(state().at("devices").at(0).at("bus").at("devices").at(0).at("powered"));

    uint8_t byte = 0xAA;
    uint32_t sent = 0;
    EXPECT_EQ(FT_Write(second, &byte, 1, &sent), vd2xx::kIoError);  // FT_Write 3: unplugged
    EXPECT_EQ(FT_Write(first, &byte, 1, &sent), vd2xx::kIoError) << "the chip's other channel";
    EXPECT_EQ(FT_Write(other, &byte, 1, &sent), vd2xx::kOk) << "another chip";
    EXPECT_FALSE(state().at("devices").at(0).at("bus").at("devices").at(0).at("powered"))
        << "its pins drive nothing";
    EXPECT_EQ(listed(), 1u);

    EXPECT_EQ(vd2xx_replug(2), -1) << "plugged in";
    EXPECT_EQ(std::string(vd2xx_last_error()), "vd2xx_replug: device 2 is plugged in");
    EXPECT_EQ(vd2xx_replug(3), -1);
    EXPECT_EQ(std::string(vd2xx_last_error()), "vd2xx_replug: there is no device 3");
    ASSERT_EQ(vd2xx_replug(1), 0);
    EXPECT_EQ(vd2xx_replug(0), -1) << "the whole chip came back";

    EXPECT_EQ(listed(), 3u);
    EXPECT_EQ(FT_Write(first, &byte, 1, &sent), vd2xx::kIoError) << "the old handle stays dead";
    const Handle again = open(0);
    EXPECT_NE(again, first);
    EXPECT_NE(again, second);
    const Json device = state().at("devices").at(0);
    EXPECT_FALSE(device.at("unplugged"));
    EXPECT_EQ(device.at("engine").at("mode"), "off") << "not set up";
    EXPECT_EQ(device.at("settings").at("latency_ms"), 16);
    EXPECT_EQ(FT_SetBitMode(again, 0, 2), vd2xx::kOk);
    write(again, {0xAA, 0x87});
    EXPECT_EQ(read(again, 2), (Bytes{0xFA, 0xAA}));

    for (Handle handle : {first, second, again, other})
        EXPECT_EQ(FT_Close(handle), vd2xx::kOk);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vt
