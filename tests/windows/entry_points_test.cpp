// The driver's entry points as the 32-bit Windows build calls them: every slot
// of the binding's table reaches a __stdcall function that takes its arguments
// in order and removes them from the stack, and the device record has the
// driver's 100-byte layout on both sides of the boundary.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "adapter_control.h"
#include "infra.h"
#include "record_text.h"
#include "stack_probe.h"

extern "C" size_t tavrel_c_record_size(void);
extern "C" size_t tavrel_c_handle_offset(void);

namespace {

// The binding declares every entry point __stdcall: a table type with the C
// convention would still compile and link, and then break the stack at run time.
template <typename Slot, typename StdcallType>
constexpr bool declaredStdcall = std::is_same_v<Slot, StdcallType>;

using H = FT_HANDLE;
using u8 = uint8_t;
using u32 = uint32_t;
static_assert(declaredStdcall<FT_GetLibraryVersion_t, FT_STATUS(__stdcall*)(u32*)>);
static_assert(declaredStdcall<FT_CreateDeviceInfoList_t, FT_STATUS(__stdcall*)(u32*)>);
static_assert(declaredStdcall<FT_GetDeviceInfoList_t, FT_STATUS(__stdcall*)(ChannelInfo*, u32*)>);
static_assert(declaredStdcall<FT_Open_t, FT_STATUS(__stdcall*)(int, H*)>);
static_assert(declaredStdcall<FT_Close_t, FT_STATUS(__stdcall*)(H)>);
static_assert(declaredStdcall<FT_ResetDevice_t, FT_STATUS(__stdcall*)(H)>);
static_assert(declaredStdcall<FT_Purge_t, FT_STATUS(__stdcall*)(H, u32)>);
static_assert(declaredStdcall<FT_SetUSBParameters_t, FT_STATUS(__stdcall*)(H, u32, u32)>);
static_assert(declaredStdcall<FT_SetChars_t, FT_STATUS(__stdcall*)(H, u8, u8, u8, u8)>);
static_assert(declaredStdcall<FT_SetTimeouts_t, FT_STATUS(__stdcall*)(H, u32, u32)>);
static_assert(declaredStdcall<FT_SetLatencyTimer_t, FT_STATUS(__stdcall*)(H, u8)>);
static_assert(declaredStdcall<FT_SetBitMode_t, FT_STATUS(__stdcall*)(H, u8, u8)>);
static_assert(declaredStdcall<FT_GetQueueStatus_t, FT_STATUS(__stdcall*)(H, u32*)>);
static_assert(declaredStdcall<FT_Read_t, FT_STATUS(__stdcall*)(H, void*, u32, u32*)>);
static_assert(declaredStdcall<FT_Write_t, FT_STATUS(__stdcall*)(H, const void*, u32, u32*)>);
static_assert(
    declaredStdcall<FT_GetDeviceInfo_t, FT_STATUS(__stdcall*)(H, u32*, u32*, char*, char*, void*)>);

// The record as the driver lays it out with 4-byte pointers.
static_assert(sizeof(ChannelInfo) == 100);
static_assert(offsetof(ChannelInfo, LocId) == 12);
static_assert(offsetof(ChannelInfo, SerialNumber) == 16);
static_assert(offsetof(ChannelInfo, Description) == 32);
static_assert(offsetof(ChannelInfo, ftHandle) == 96);

constexpr const char* kTwoDevices = R"({"devices": [
    {"type": 8, "locid": 17, "flags": 2, "id": 264, "serial": "VA000001",
     "description": "first channel", "bus": []},
    {"type": 6, "locid": 34, "flags": 2, "id": 262, "serial": "VA000002",
     "description": "second channel", "bus": []}]})";

// Calls one entry point through its table slot and returns what the adapter
// logged for that call. A stack left unbalanced fails the test at once.
template <typename Slot>
nlohmann::json callThrough(const char* name, Slot slot, const std::vector<uint32_t>& args) {
    const size_t before = adapter::calls(name).size();
    const probe::CallResult result = probe::call(reinterpret_cast<const void*>(slot), args);
    EXPECT_EQ(result.stackDelta, 0) << name << " left its arguments on the stack";
    EXPECT_EQ(result.status, FT_OK) << name;
    const auto logged = adapter::calls(name);
    if (logged.size() != before + 1) {
        ADD_FAILURE() << name << " did not reach the adapter once";
        return nlohmann::json::object();
    }
    return logged.back();
}

TEST(EntryPoints, EverySlotTakesItsArgumentsInOrderAndCleansTheStack) {
    adapter::load(kTwoDevices);
    adapter::clearLogs();
    const D2xxFunctionTable& t = varFunctionPtrLst;
    using probe::slot;

    uint32_t version = 0;
    auto call = callThrough("FT_GetLibraryVersion", t.FT_GetLibraryVersion, {slot(&version)});
    EXPECT_EQ(call.value("version", 0u), version);

    uint32_t count = 0;
    call = callThrough("FT_CreateDeviceInfoList", t.FT_CreateDeviceInfoList, {slot(&count)});
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(call.value("count", 0u), 2u);

    // The second record sits 100 bytes after the first only if both sides agree on the layout.
    ChannelInfo records[3] = {};
    std::memset(&records[2], 0x5A, sizeof records[2]);
    uint32_t room = 2;
    callThrough("FT_GetDeviceInfoList", t.FT_GetDeviceInfoList, {slot(records), slot(&room)});
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(records[1].Type, 6u);
    EXPECT_EQ(records[1].LocId, 34u);
    EXPECT_EQ(records[1].ID, 262u);
    EXPECT_EQ(recordText(records[1].SerialNumber), "VA000002");
    EXPECT_EQ(recordText(records[1].Description), "second channel");
    EXPECT_EQ(records[1].ftHandle, nullptr);
    EXPECT_EQ(records[2].Flags, 0x5A5A5A5Au) << "the adapter wrote past the room it was given";

    FT_HANDLE handle = nullptr;
    call = callThrough("FT_Open", t.FT_Open, {1, slot(&handle)});
    ASSERT_NE(handle, nullptr);
    const uint32_t h = slot(handle);
    EXPECT_EQ(call.value("index", -1), 1);
    EXPECT_EQ(call.value("handle", 0u), h);

    call = callThrough("FT_ResetDevice", t.FT_ResetDevice, {h});
    EXPECT_EQ(call.value("handle", 0u), h);

    call = callThrough("FT_Purge", t.FT_Purge, {h, 3});
    EXPECT_EQ(call.value("handle", 0u), h);
    EXPECT_EQ(call.value("mask", 0u), 3u);

    call = callThrough("FT_SetUSBParameters", t.FT_SetUSBParameters, {h, 65536, 4096});
    EXPECT_EQ(call.value("in", 0u), 65536u);
    EXPECT_EQ(call.value("out", 0u), 4096u);

    call = callThrough("FT_SetChars", t.FT_SetChars, {h, 0x11, 1, 0x22, 0});
    EXPECT_EQ(call.value("handle", 0u), h);
    EXPECT_EQ(call.value("event", 0u), 0x11u);
    EXPECT_EQ(call.value("event_enable", 0u), 1u);
    EXPECT_EQ(call.value("error", 0u), 0x22u);
    EXPECT_EQ(call.value("error_enable", 9u), 0u);

    call = callThrough("FT_SetTimeouts", t.FT_SetTimeouts, {h, 5000, 6000});
    EXPECT_EQ(call.value("read", 0u), 5000u);
    EXPECT_EQ(call.value("write", 0u), 6000u);

    call = callThrough("FT_SetLatencyTimer", t.FT_SetLatencyTimer, {h, 16});
    EXPECT_EQ(call.value("ms", 0u), 16u);

    call = callThrough("FT_SetBitMode", t.FT_SetBitMode, {h, 0x0B, 2});
    EXPECT_EQ(call.value("mask", 0u), 0x0Bu);
    EXPECT_EQ(call.value("mode", 0u), 2u);

    // A bad opcode and "send immediate": the engine answers 0xFA 0xAA at once.
    const uint8_t out[] = {0xAA, 0x87};
    uint32_t sent = 0;
    call = callThrough("FT_Write", t.FT_Write, {h, slot(out), 2, slot(&sent)});
    EXPECT_EQ(sent, 2u);
    EXPECT_EQ(call.value("count", 0u), 2u);
    EXPECT_EQ(call.value("data", std::string()), "aa87");

    uint32_t waiting = 0;
    call = callThrough("FT_GetQueueStatus", t.FT_GetQueueStatus, {h, slot(&waiting)});
    EXPECT_EQ(waiting, 2u);
    EXPECT_EQ(call.value("waiting", 0u), 2u);

    uint8_t in[4] = {};
    uint32_t got = 0;
    call = callThrough("FT_Read", t.FT_Read, {h, slot(in), 2, slot(&got)});
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(in[0], 0xFA);
    EXPECT_EQ(in[1], 0xAA);
    EXPECT_EQ(call.value("wanted", 0u), 2u);

    uint32_t type = 0, id = 0;
    char serial[16] = {}, description[64] = {};
    callThrough("FT_GetDeviceInfo", t.FT_GetDeviceInfo,
                {h, slot(&type), slot(&id), slot(serial), slot(description), 0});
    EXPECT_EQ(type, 6u);
    EXPECT_EQ(id, 262u);
    EXPECT_STREQ(serial, "VA000002");
    EXPECT_STREQ(description, "second channel");

    call = callThrough("FT_Close", t.FT_Close, {h});
    EXPECT_EQ(call.value("handle", 0u), h);
    adapter::reset();
}

// The probe itself tells the conventions apart: the same calls into a driver
// built with the C convention leave every argument on the stack.
TEST(EntryPoints, ProbeCatchesADriverWithTheCConvention) {
    HMODULE cdeclDriver =
        LoadLibraryExA("cdecl_driver.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    ASSERT_NE(cdeclDriver, nullptr);
    const std::vector<std::pair<const char*, size_t>> entryPoints = {
        {"FT_GetLibraryVersion", 1},
        {"FT_CreateDeviceInfoList", 1},
        {"FT_GetDeviceInfoList", 2},
        {"FT_Open", 2},
        {"FT_Close", 1},
        {"FT_ResetDevice", 1},
        {"FT_Purge", 2},
        {"FT_SetUSBParameters", 3},
        {"FT_SetChars", 5},
        {"FT_SetTimeouts", 3},
        {"FT_SetLatencyTimer", 2},
        {"FT_SetBitMode", 3},
        {"FT_GetQueueStatus", 2},
        {"FT_Read", 4},
        {"FT_Write", 4},
        {"FT_GetDeviceInfo", 6},
    };
    alignas(8) static uint8_t scratch[256];
    for (const auto& [name, arguments] : entryPoints) {
        const void* entry = reinterpret_cast<const void*>(GetProcAddress(cdeclDriver, name));
        ASSERT_NE(entry, nullptr) << name;
        std::memset(scratch, 0, sizeof scratch);
        const std::vector<uint32_t> args(arguments, probe::slot(scratch));
        EXPECT_EQ(probe::call(entry, args).stackDelta, -4 * static_cast<int32_t>(arguments))
            << name;
    }
    FreeLibrary(cdeclDriver);
}

TEST(RecordLayout, CSeesTheSame100ByteRecord) {
    EXPECT_EQ(tavrel_c_record_size(), 100u);
    EXPECT_EQ(tavrel_c_handle_offset(), 96u);
}

}  // namespace
