// The driver's face of the adapter: device list, open and close, handle
// checks, settings, device information and the call log.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "harness.h"

namespace vt {
namespace {

using vd2xx::DeviceRecord;
using vd2xx::Handle;

// One UART and two halves of a dual chip. The second entry leaves out its flags and the third sets
// them to 0, so the list tests can tell the default for type 6, which is 2, from an explicit
// value. Only the first gives an id; the other two are expected to get 0x106.
const std::string kThreeDevices = R"({"devices": [
    {"type": 5, "locid": 33, "serial": "UART0001", "description": "UART only", "id": 261},
    {"type": 6, "locid": 17, "serial": "DUAL0001A", "description": "Dual A"},
    {"type": 6, "locid": 18, "serial": "DUAL0001B", "description": "Dual B", "flags": 0}]})";

using DriverApi = AdapterTest;

TEST_F(DriverApi, ListsTheScenarioDevicesInTheDriversLayout) {
    // Four 32-bit numbers, 16 bytes of serial number and 64 of description make 96 bytes; the
    // handle adds 4 or 8, depending on the pointer size, and needs no padding before it.
    static_assert(sizeof(DeviceRecord) == (sizeof(void*) == 4 ? 100 : 104));
    load(kThreeDevices);
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOk);
    ASSERT_EQ(count, 3u);

    DeviceRecord records[4];
    // A nonzero fill makes a field that the adapter forgets to write differ from an expected 0 or
    // null, and marks the spare fourth record.
    std::memset(records, 0xA5, sizeof records);
    // The count goes both ways: the caller passes the number of records it has space for and gets
    // back the number filled in, here 4 in and 3 out.
    uint32_t room = 4;
    ASSERT_EQ(FT_GetDeviceInfoList(records, &room), vd2xx::kOk);
    EXPECT_EQ(room, 3u);
    struct Expected {
        uint32_t flags, type, id, locid;
        const char* serial;
        const char* description;
    };
    // Flags, type, id, location, serial number and description, in scenario order. The 261 of the
    // first is 0x105, given in the scenario.
    const Expected expected[] = {{0, 5, 261, 33, "UART0001", "UART only"},
                                 {2, 6, 0x00000106, 17, "DUAL0001A", "Dual A"},
                                 {0, 6, 0x00000106, 18, "DUAL0001B", "Dual B"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].Flags, expected[i].flags);
        EXPECT_EQ(records[i].Type, expected[i].type);
        EXPECT_EQ(records[i].ID, expected[i].id);
        EXPECT_EQ(records[i].LocId, expected[i].locid);
        EXPECT_EQ(recordText(records[i].SerialNumber), expected[i].serial);
        EXPECT_EQ(recordText(records[i].Description), expected[i].description);
        EXPECT_EQ(records[i].ftHandle, nullptr);
    }
    // The fourth record is beyond the list: untouched.
    EXPECT_EQ(records[3].Type, 0xA5A5A5A5u);

    // With less room than devices the call still succeeds and reports the 2 records that fit, not
    // the 3 that exist.
    room = 2;
    ASSERT_EQ(FT_GetDeviceInfoList(records, &room), vd2xx::kOk);
    EXPECT_EQ(room, 2u);
}

// There is no load() here: the test looks at the scenario the fixture starts with. The id 264 is
// 0x108, in the same pattern as the 0x106 of the type 6 devices.
TEST_F(DriverApi, TheDefaultScenarioIsOneType8ChannelWithTheSensor) {
    DeviceRecord record{};
    uint32_t room = 1;
    ASSERT_EQ(FT_GetDeviceInfoList(&record, &room), vd2xx::kOk);
    EXPECT_EQ(record.Type, 8u);
    EXPECT_EQ(record.Flags, 2u);
    EXPECT_EQ(record.LocId, 0x11u);
    EXPECT_EQ(record.ID, 264u);
    EXPECT_EQ(recordText(record.SerialNumber), "VA000001");
    EXPECT_EQ(recordText(record.Description), "Virtual MPSSE channel");
    // The state lists the devices attached to the channel's bus under a second "devices" key,
    // inside "bus"; the first one names the channels.
    const Json bus = state().at("devices").at(0).at("bus").at("devices");
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].at("kind"), "sensor");
    EXPECT_EQ(bus[0].at("address"), 0x28);
    EXPECT_EQ(bus[0].at("power_pin"), 0);
}

// While open, a record carries the open flag and the handle, and no location.
TEST_F(DriverApi, OpenSetsTheFlagAndHandleAndHidesTheLocationUntilClose) {
    load(kThreeDevices);
    const Handle handle = open(1);
    ASSERT_NE(handle, nullptr);
    DeviceRecord records[3];
    uint32_t room = 3;
    ASSERT_EQ(FT_GetDeviceInfoList(records, &room), vd2xx::kOk);
    // The open flag, 1, is added to the 2 that the closed device shows, so the two can be read
    // separately.
    EXPECT_EQ(records[1].Flags, 3u);
    EXPECT_EQ(records[1].ftHandle, handle);
    EXPECT_EQ(records[1].LocId, 0u);
    EXPECT_EQ(records[1].Type, 6u);
    EXPECT_STREQ(records[1].SerialNumber, "DUAL0001A");
    // The neighbours of the open device keep their null handle and their location: opening one
    // channel changes only its own record.
    EXPECT_EQ(records[0].ftHandle, nullptr);
    EXPECT_EQ(records[2].LocId, 18u);

    ASSERT_EQ(FT_Close(handle), vd2xx::kOk);
    // The room is still 3, as the first list call filled all three records, so it can be passed
    // again as it is.
    ASSERT_EQ(FT_GetDeviceInfoList(records, &room), vd2xx::kOk);
    EXPECT_EQ(records[1].Flags, 2u);
    EXPECT_EQ(records[1].ftHandle, nullptr);
    EXPECT_EQ(records[1].LocId, 17u);
    EXPECT_EQ(FT_Close(handle), vd2xx::kInvalidHandle) << "a closed handle is not open";
}

TEST_F(DriverApi, HandlesAreDeterministicAndDistinct) {
    load(kThreeDevices);
    const Handle first[] = {open(0), open(1), open(2)};
    EXPECT_EQ(std::set<Handle>(std::begin(first), std::end(first)).size(), 3u);
    // Loads the same scenario again while the three handles are open. Opening in the same order
    // must then give the same values, so recorded handles can be compared between runs.
    load(kThreeDevices);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(open(i), first[i]) << i;
}

TEST_F(DriverApi, OpenFailsAsTheDriverDoes) {
    load(R"({"devices": [{"type": 8}, {"type": 8, "flags": 3, "serial": "ELSEWHERE"}]})");
    // Open in another process: the open flag alone, every other field empty.
    DeviceRecord records[2];
    // The fill proves that the adapter clears the whole record of a device held elsewhere, and
    // does not just skip it.
    std::memset(records, 0xA5, sizeof records);
    uint32_t room = 2;
    ASSERT_EQ(FT_GetDeviceInfoList(records, &room), vd2xx::kOk);
    const DeviceRecord& elsewhere = records[1];
    EXPECT_EQ(elsewhere.Flags, 1u);
    EXPECT_EQ(elsewhere.Type, 0u);
    EXPECT_EQ(elsewhere.ID, 0u);
    EXPECT_EQ(elsewhere.LocId, 0u);
    // Compares all 16 bytes, not the text up to the first NUL, so leftovers behind an empty string
    // would fail too.
    EXPECT_EQ(std::string(elsewhere.SerialNumber, sizeof elsewhere.SerialNumber),
              std::string(sizeof elsewhere.SerialNumber, '\0'));
    EXPECT_EQ(std::string(elsewhere.Description, sizeof elsewhere.Description),
              std::string(sizeof elsewhere.Description, '\0'));
    EXPECT_EQ(elsewhere.ftHandle, nullptr);

    // A recognisable value that no call wrote: it must survive all three failed opens, which shows
    // that the output is set on success only.
    Handle handle = reinterpret_cast<Handle>(0x77);
    // The scenario has the indexes 0 and 1, so 2 is the first one past the end, and -1 covers the
    // other side.
    EXPECT_EQ(FT_Open(2, &handle), vd2xx::kDeviceNotFound);
    EXPECT_EQ(FT_Open(-1, &handle), vd2xx::kDeviceNotFound);
    EXPECT_EQ(FT_Open(1, &handle), vd2xx::kDeviceNotOpened) << "open in another process";
    EXPECT_EQ(handle, reinterpret_cast<Handle>(0x77));
    ASSERT_EQ(FT_Open(0, &handle), vd2xx::kOk);
    Handle second = nullptr;
    EXPECT_EQ(FT_Open(0, &second), vd2xx::kDeviceNotOpened) << "already open here";
    EXPECT_EQ(second, nullptr);
}

// Gets a stale handle by opening and closing device 0, then passes it to each entry point that
// takes one. FT_Open, FT_GetLibraryVersion and the two list calls take no handle and are left out.
TEST_F(DriverApi, EveryHandleCallRejectsAHandleThatIsNotOpen) {
    const Handle closed = open(0);
    ASSERT_EQ(FT_Close(closed), vd2xx::kOk);
    uint8_t buffer[4] = {0x87};
    uint32_t number = 0;
    char text[64];
    // The other arguments are ones the calls accept with an open handle, such as a latency of 2
    // ms, the lowest allowed, so that the handle alone is the reason for the refusal. A new entry
    // point that takes a handle needs a row here.
    const std::vector<std::pair<const char*, std::function<vd2xx::Status(Handle)>>> calls = {
        {"FT_Close", [](Handle h) { return FT_Close(h); }},
        {"FT_ResetDevice", [](Handle h) { return FT_ResetDevice(h); }},
        {"FT_Purge", [](Handle h) { return FT_Purge(h, 3); }},
        {"FT_SetUSBParameters", [](Handle h) { return FT_SetUSBParameters(h, 64, 64); }},
        {"FT_SetChars", [](Handle h) { return FT_SetChars(h, 0, 0, 0, 0); }},
        {"FT_SetTimeouts", [](Handle h) { return FT_SetTimeouts(h, 1, 1); }},
        {"FT_SetLatencyTimer", [](Handle h) { return FT_SetLatencyTimer(h, 2); }},
        {"FT_SetBitMode", [](Handle h) { return FT_SetBitMode(h, 0, 2); }},
        {"FT_GetQueueStatus", [&](Handle h) { return FT_GetQueueStatus(h, &number); }},
        {"FT_Read", [&](Handle h) { return FT_Read(h, buffer, 1, &number); }},
        {"FT_Write", [&](Handle h) { return FT_Write(h, buffer, 1, &number); }},
        {"FT_GetDeviceInfo",
         [&](Handle h) { return FT_GetDeviceInfo(h, &number, &number, text, text, nullptr); }},
    };
    // Three kinds of bad handle: one that was open once, null, and a value that was never handed
    // out. An adapter that followed the pointer before looking it up would crash on the last two.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(closed), vd2xx::kInvalidHandle) << name << " with a closed handle";
        EXPECT_EQ(call(nullptr), vd2xx::kInvalidHandle) << name << " with null";
        EXPECT_EQ(call(reinterpret_cast<Handle>(0x1234)), vd2xx::kInvalidHandle) << name;
    }
}

// Neighbouring arguments get different values, for example 5000 and 3000 ms, so two that were
// swapped on the way to the state would show.
TEST_F(DriverApi, SettingsCallsAreRecorded) {
    const Handle handle = open();
    ASSERT_EQ(FT_SetUSBParameters(handle, 65536, 4096), vd2xx::kOk);
    ASSERT_EQ(FT_SetChars(handle, 0x11, 1, 0x22, 0), vd2xx::kOk);
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 3000), vd2xx::kOk);
    ASSERT_EQ(FT_SetLatencyTimer(handle, 255), vd2xx::kOk);
    ASSERT_EQ(FT_SetBitMode(handle, 0x0F, 2), vd2xx::kOk);
    const Json settings = state().at("devices").at(0).at("settings");
    EXPECT_EQ(settings.at("in_transfer_size"), 65536);
    EXPECT_EQ(settings.at("out_transfer_size"), 4096);
    EXPECT_EQ(settings.at("event_char"), 0x11);
    EXPECT_EQ(settings.at("event_enable"), 1);
    EXPECT_EQ(settings.at("error_char"), 0x22);
    EXPECT_EQ(settings.at("error_enable"), 0);
    EXPECT_EQ(settings.at("read_timeout_ms"), 5000);
    EXPECT_EQ(settings.at("write_timeout_ms"), 3000);
    EXPECT_EQ(settings.at("latency_ms"), 255);
    EXPECT_EQ(settings.at("bit_mask"), 0x0F);
    EXPECT_EQ(settings.at("bit_mode"), 2);
    // Real chips take latencies of 2 to 255 ms only.
    EXPECT_EQ(FT_SetLatencyTimer(handle, 1), vd2xx::kInvalidParameter);
    // The refused 1 ms must not replace the 255 set before.
    EXPECT_EQ(state().at("devices").at(0).at("settings").at("latency_ms"), 255);
}

TEST_F(DriverApi, DeviceInfoDescribesTheOpenDevice) {
    load(kThreeDevices);
    const Handle handle = open(2);
    uint32_t type = 0, id = 0;
    // Larger than the 16 and 64 byte fields. Both texts are shorter than their fields, so they
    // arrive with a NUL and can be compared as C strings; a text that fills its field could not.
    char serial[300], description[300];
    ASSERT_EQ(FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), vd2xx::kOk);
    EXPECT_EQ(type, 6u);
    EXPECT_EQ(id, 0x00000106u);
    EXPECT_STREQ(serial, "DUAL0001B");
    EXPECT_STREQ(description, "Dual B");
    EXPECT_EQ(FT_GetDeviceInfo(handle, &type, nullptr, nullptr, nullptr, nullptr), vd2xx::kOk)
        << "outputs not wanted may be null";
}

// A serial number of 16 characters and a description of 64 fill their fields
// with no NUL after them, in the list and for an open device.
TEST_F(DriverApi, TextsThatFillTheirFieldsHaveNoTerminator) {
    const std::string serial(16, 'S');
    // The last character differs from the rest, so a description cut or shifted by one place does
    // not compare equal.
    const std::string description = std::string(63, 'd') + "D";
    load(R"({"devices": [{"serial": ")" + serial + R"(", "description": ")" + description +
         R"("}]})");
    DeviceRecord record;
    std::memset(&record, 0xA5, sizeof record);
    uint32_t room = 1;
    ASSERT_EQ(FT_GetDeviceInfoList(&record, &room), vd2xx::kOk);
    EXPECT_EQ(std::string(record.SerialNumber, sizeof record.SerialNumber), serial);
    EXPECT_EQ(std::string(record.Description, sizeof record.Description), description);

    // One byte more than each field, filled with a marker: a terminator written after a full text
    // would land on that byte and change it.
    char serialOut[17], descriptionOut[65];
    std::memset(serialOut, 0x5A, sizeof serialOut);
    std::memset(descriptionOut, 0x5A, sizeof descriptionOut);
    uint32_t type = 0;
    ASSERT_EQ(FT_GetDeviceInfo(open(0), &type, nullptr, serialOut, descriptionOut, nullptr),
              vd2xx::kOk);
    EXPECT_EQ(std::string(serialOut, 16), serial);
    EXPECT_EQ(serialOut[16], 0x5A) << "written past the 16-byte field";
    EXPECT_EQ(std::string(descriptionOut, 64), description);
    EXPECT_EQ(descriptionOut[64], 0x5A) << "written past the 64-byte field";
}

// Calls each entry point at least once, then checks every log entry against a table of argument
// names. A new entry point, or a new argument in the log, needs a change to that table.
TEST_F(DriverApi, CallLogNamesEveryArgument) {
    uint32_t number = 0;
    ASSERT_EQ(FT_GetLibraryVersion(&number), vd2xx::kOk);
    ASSERT_EQ(FT_CreateDeviceInfoList(&number), vd2xx::kOk);
    DeviceRecord record;
    // The count from the call before serves as the room; the default scenario lists one device, so
    // the single record is enough.
    ASSERT_EQ(FT_GetDeviceInfoList(&record, &number), vd2xx::kOk);
    const Handle handle =
        openMpsse();  // FT_Open, FT_SetTimeouts, FT_SetLatencyTimer, FT_SetBitMode
    ASSERT_EQ(FT_ResetDevice(handle), vd2xx::kOk);
    ASSERT_EQ(FT_Purge(handle, 3), vd2xx::kOk);
    ASSERT_EQ(FT_SetUSBParameters(handle, 1024, 512), vd2xx::kOk);
    ASSERT_EQ(FT_SetChars(handle, 1, 2, 3, 4), vd2xx::kOk);
    ASSERT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
    // 0xAA is not an MPSSE command, so the engine answers with 0xFA and the byte itself, and 0x87
    // sends that answer at once. These are the two bytes read below and expected in the log as
    // "faaa".
    write(handle, {0xAA, 0x87});
    ASSERT_EQ(FT_GetQueueStatus(handle, &number), vd2xx::kOk);
    read(handle, 2);
    char text[64];
    ASSERT_EQ(FT_GetDeviceInfo(handle, &number, &number, text, text, nullptr), vd2xx::kOk);
    ASSERT_EQ(FT_Close(handle), vd2xx::kOk);

    // Only names that belong to the call itself are listed. The handle counts as one of them, also
    // for FT_Open, which returns it.
    const std::map<std::string, std::set<std::string>> keys = {
        {"FT_GetLibraryVersion", {"version"}},
        {"FT_CreateDeviceInfoList", {"count"}},
        {"FT_GetDeviceInfoList", {"room", "count"}},
        {"FT_Open", {"index", "handle"}},
        {"FT_Close", {"handle"}},
        {"FT_ResetDevice", {"handle"}},
        {"FT_Purge", {"handle", "mask"}},
        {"FT_SetUSBParameters", {"handle", "in", "out"}},
        {"FT_SetChars", {"handle", "event", "event_enable", "error", "error_enable"}},
        {"FT_SetTimeouts", {"handle", "read", "write"}},
        {"FT_SetLatencyTimer", {"handle", "ms"}},
        {"FT_SetBitMode", {"handle", "mask", "mode"}},
        {"FT_GetQueueStatus", {"handle", "waiting"}},
        {"FT_Read", {"handle", "wanted", "got", "data"}},
        {"FT_Write", {"handle", "count", "sent", "data"}},
        {"FT_GetDeviceInfo", {"handle", "type", "id", "serial", "description"}},
    };
    std::set<std::string> seen;
    uint64_t seq = 0;
    for (const Json& call : calls()) {
        const std::string name = call.at("call");
        seen.insert(name);
        // Numbers start at 1 and rise by one per entry, so a call that was dropped or logged twice
        // is noticed at the next entry.
        EXPECT_EQ(call.at("seq"), ++seq);
        std::set<std::string> arguments;
        for (const auto& item : call.items()) {
            // These four describe the entry and not an argument, so they are kept out of the
            // comparison.
            if (item.key() != "seq" && item.key() != "call" && item.key() != "status" &&
                item.key() != "time_us") {
                arguments.insert(item.key());
            }
        }
        // The lookup throws for a name that is not in the table, so an unexpected call fails the
        // test. Together with the equal sizes checked after the loop, this shows that each call in
        // the table was logged.
        EXPECT_EQ(arguments, keys.at(name)) << name;
        EXPECT_EQ(call.at("status"), 0) << name;
        // The test opens one device only, so every entry that has a handle must show the same
        // number. The version and list calls have none.
        if (call.contains("handle")) {
            EXPECT_EQ(call.at("handle"), reinterpret_cast<uintptr_t>(handle)) << name;
        }
    }
    EXPECT_EQ(seen.size(), keys.size());
    // Kept in a variable because the iterators found below must point into a list that is still
    // there when they are read.
    const auto all = calls();
    // Finds the first write in the log, which is the one above: openMpsse() makes the four calls
    // named beside it and writes nothing.
    const auto writeCall = std::find_if(all.begin(), all.end(),
                                        [](const Json& c) { return c.at("call") == "FT_Write"; });
    EXPECT_EQ(writeCall->at("data"), "aa87");
    EXPECT_EQ(writeCall->at("sent"), 2);
    const auto readCall = std::find_if(all.begin(), all.end(),
                                       [](const Json& c) { return c.at("call") == "FT_Read"; });
    EXPECT_EQ(readCall->at("data"), "faaa");
    EXPECT_EQ(readCall->at("got"), 2);

    vd2xx_clear_logs();
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace vt
