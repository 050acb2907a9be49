// The driver's entry points as the 64-bit Windows build calls them: there is
// one calling convention, every slot of the binding's table reaches its entry
// point with its arguments in order (pointer-sized handles, 32-bit counts),
// and the device record has the driver's 104-byte layout on both sides of the
// boundary and in C.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "adapter_control.h"
#include "infra.h"

extern "C" size_t tavrel_c_record_size(void);
extern "C" size_t tavrel_c_handle_offset(void);

namespace {

static_assert(sizeof(void*) == 8, "the 64-bit checks run in the 64-bit build");

// With 8-byte pointers the handle is aligned to 8 bytes: four padding bytes
// end the record, none come before the handle.
static_assert(sizeof(ChannelInfo) == 104);
static_assert(offsetof(ChannelInfo, LocId) == 12);
static_assert(offsetof(ChannelInfo, SerialNumber) == 16);
static_assert(offsetof(ChannelInfo, Description) == 32);
static_assert(offsetof(ChannelInfo, ftHandle) == 96);

constexpr const char* kTwoDevices = R"({"devices": [
    {"type": 8, "locid": 17, "flags": 2, "id": 264, "serial": "VA000001",
     "description": "first channel", "bus": []},
    {"type": 6, "locid": 34, "flags": 2, "id": 262, "serial": "VA000002",
     "description": "second channel", "bus": []}]})";

// The adapter's log entry of the last call of an entry point, which must have been made once more.
nlohmann::json lastCall(const char* name, size_t before) {
    const auto logged = adapter::calls(name);
    if (logged.size() != before + 1) {
        ADD_FAILURE() << name << " did not reach the adapter once";
        return nlohmann::json::object();
    }
    return logged.back();
}

#define CALL(slot, ...)                                                 \
    [&] {                                                               \
        const size_t before = adapter::calls(#slot).size();             \
        EXPECT_EQ(varFunctionPtrLst.slot(__VA_ARGS__), FT_OK) << #slot; \
        return lastCall(#slot, before);                                 \
    }()

TEST(EntryPoints64, EverySlotTakesItsArgumentsInOrder) {
    adapter::load(kTwoDevices);
    adapter::clearLogs();

    uint32_t version = 0;
    EXPECT_EQ(CALL(FT_GetLibraryVersion, &version).value("version", 0u), version);

    uint32_t count = 0;
    CALL(FT_CreateDeviceInfoList, &count);
    EXPECT_EQ(count, 2u);

    // The second record sits 104 bytes after the first only if both sides agree on the layout.
    ChannelInfo records[3] = {};
    std::memset(&records[2], 0x5A, sizeof records[2]);
    uint32_t room = 2;
    CALL(FT_GetDeviceInfoList, records, &room);
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(records[1].Type, 6u);
    EXPECT_EQ(records[1].LocId, 34u);
    EXPECT_EQ(records[1].ID, 262u);
    EXPECT_STREQ(records[1].SerialNumber, "VA000002");
    EXPECT_STREQ(records[1].Description, "second channel");
    EXPECT_EQ(records[1].ftHandle, nullptr);
    EXPECT_EQ(records[2].Flags, 0x5A5A5A5Au) << "the adapter wrote past the room it was given";

    FT_HANDLE handle = nullptr;
    auto call = CALL(FT_Open, 1, &handle);
    ASSERT_NE(handle, nullptr);
    const uint64_t h = reinterpret_cast<uintptr_t>(handle);
    EXPECT_EQ(call.value("index", -1), 1);
    EXPECT_EQ(call.value("handle", uint64_t{0}), h);

    EXPECT_EQ(CALL(FT_ResetDevice, handle).value("handle", uint64_t{0}), h);
    call = CALL(FT_Purge, handle, 3);
    EXPECT_EQ(call.value("handle", uint64_t{0}), h);
    EXPECT_EQ(call.value("mask", 0u), 3u);
    call = CALL(FT_SetUSBParameters, handle, 65536, 4096);
    EXPECT_EQ(call.value("in", 0u), 65536u);
    EXPECT_EQ(call.value("out", 0u), 4096u);
    call = CALL(FT_SetChars, handle, 0x11, 1, 0x22, 0);
    EXPECT_EQ(call.value("event", 0u), 0x11u);
    EXPECT_EQ(call.value("event_enable", 0u), 1u);
    EXPECT_EQ(call.value("error", 0u), 0x22u);
    EXPECT_EQ(call.value("error_enable", 9u), 0u);
    call = CALL(FT_SetTimeouts, handle, 5000, 6000);
    EXPECT_EQ(call.value("read", 0u), 5000u);
    EXPECT_EQ(call.value("write", 0u), 6000u);
    EXPECT_EQ(CALL(FT_SetLatencyTimer, handle, 16).value("ms", 0u), 16u);
    call = CALL(FT_SetBitMode, handle, 0x0B, 2);
    EXPECT_EQ(call.value("mask", 0u), 0x0Bu);
    EXPECT_EQ(call.value("mode", 0u), 2u);

    // A bad opcode and "send immediate": the engine answers 0xFA 0xAA at once.
    const uint8_t out[] = {0xAA, 0x87};
    uint32_t sent = 0;
    EXPECT_EQ(CALL(FT_Write, handle, out, 2, &sent).value("data", std::string()), "aa87");
    EXPECT_EQ(sent, 2u);
    uint32_t waiting = 0;
    CALL(FT_GetQueueStatus, handle, &waiting);
    EXPECT_EQ(waiting, 2u);
    uint8_t in[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(CALL(FT_Read, handle, in, 2, &got).value("wanted", 0u), 2u);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(in[0], 0xFA);
    EXPECT_EQ(in[1], 0xAA);

    uint32_t type = 0, id = 0;
    char serial[16] = {}, description[64] = {};
    CALL(FT_GetDeviceInfo, handle, &type, &id, serial, description, nullptr);
    EXPECT_EQ(type, 6u);
    EXPECT_EQ(id, 262u);
    EXPECT_STREQ(serial, "VA000002");
    EXPECT_STREQ(description, "second channel");

    EXPECT_EQ(CALL(FT_Close, handle).value("handle", uint64_t{0}), h);
    adapter::reset();
}

TEST(RecordLayout, CSeesTheSame104ByteRecord) {
    EXPECT_EQ(tavrel_c_record_size(), 104u);
    EXPECT_EQ(tavrel_c_handle_offset(), 96u);
}

}  // namespace
