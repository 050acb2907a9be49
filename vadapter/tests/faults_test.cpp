// Faults and injected bytes from the scenario, counted per entry point
// from the moment the scenario was loaded.
#include <algorithm>

#include "harness.h"
#include "hex.h"

namespace vt {
namespace {

using vd2xx::Handle;
using vd2xx::Status;

// Put into an output before a call to see whether the call writes it. It must differ from every
// count and device type that these tests expect.
constexpr uint32_t kUntouched = 77;

// Takes one or more rule objects separated by commas, without the brackets, and gives them to a
// single type 8 device with an empty bus.
std::string withFaults(const std::string& faults) {
    return oneDevice(8, "[]", R"("faults": [)" + faults + "]");
}

struct WriteFault {
    const char* name;
    const char* rule;
    Status status;
    uint32_t sent;        // kUntouched: not written
    // Tells what the engine really got, independent of the count and status returned: each 0xAA or
    // 0xAB that arrived shows as fa and the byte.
    const char* reached;  // replies of the bytes that reached the engine
};

void PrintTo(const WriteFault& c, std::ostream* os) {
    *os << c.name;
}

class WriteFaults : public AdapterTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, LimitWhatTheEngineReceives) {
    const WriteFault& c = GetParam();
    // The row supplies only the effect. For TakeOne the rule becomes call FT_Write, nth 1, take 1,
    // which hits the write made directly below.
    load(withFaults(std::string(R"({"call": "FT_Write", "nth": 1, )") + c.rule + "}"));
    const Handle handle = openMpsse();
    // Two opcodes that echo, then the flush. A take of 2 cuts off just the flush, which is why
    // another 0x87 follows in a write of its own.
    Bytes bytes = {0xAA, 0xAB, 0x87};
    uint32_t sent = kUntouched;
    EXPECT_EQ(FT_Write(handle, bytes.data(), 3, &sent), c.status);
    EXPECT_EQ(sent, c.sent);
    write(handle, {0x87});  // the second write is not faulted: it flushes the replies
    EXPECT_EQ(vd2xx::toHex(read(handle, 8)), c.reached);
}

// A status alone keeps all bytes from the engine and leaves the count unwritten. With take as
// well, the bytes taken are processed and counted although the call fails. A take above the length
// is limited to the 3 bytes given.
INSTANTIATE_TEST_SUITE_P(
    Rules, WriteFaults,
    ::testing::Values(WriteFault{"Status", R"("status": 4)", 4, kUntouched, ""},
                      WriteFault{"TakeOne", R"("take": 1)", 0, 1, "faaa"},
                      WriteFault{"TakeTwo", R"("take": 2)", 0, 2, "faaafaab"},
                      WriteFault{"TakeMoreThanGiven", R"("take": 10)", 0, 3, "faaafaab"},
                      WriteFault{"TakeAndFail", R"("take": 2, "status": 4)", 4, 2, "faaafaab"}),
    CaseName());

struct ReadFault {
    const char* name;
    const char* rule;
    Status status;
    uint32_t got;
    const char* delivered;
    // Bytes not delivered stay queued for a later read: 4 minus the number delivered, also when
    // the call fails.
    uint32_t left;
};

void PrintTo(const ReadFault& c, std::ostream* os) {
    *os << c.name;
}

class ReadFaults : public AdapterTest, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, LimitWhatIsDelivered) {
    const ReadFault& c = GetParam();
    load(withFaults(std::string(R"({"call": "FT_Read", "every": true, )") + c.rule + "}"));
    const Handle handle = openMpsse();
    write(handle, {0xAA, 0xAB, 0x87});
    // Fixes the starting point of 4 queued bytes, from which the delivered and remaining counts of
    // the table follow.
    ASSERT_EQ(waiting(handle), 4u);
    uint8_t buffer[4] = {};
    uint32_t got = kUntouched;
    EXPECT_EQ(FT_Read(handle, buffer, 4, &got), c.status);
    EXPECT_EQ(got, c.got);
    // The count is also the length to print. If the call left it at 77, printing would run past
    // the 4-byte buffer.
    if (got != kUntouched) {
        EXPECT_EQ(vd2xx::toHex(buffer, got), c.delivered);
    }
    EXPECT_EQ(waiting(handle), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadFaults,
    ::testing::Values(ReadFault{"DeliverNothing", R"("deliver": 0)", 0, 0, "", 4},
                      ReadFault{"DeliverThree", R"("deliver": 3)", 0, 3, "faaafa", 1},
                      ReadFault{"Status", R"("status": 4)", 4, kUntouched, "", 4},
                      ReadFault{"DeliverAndFail", R"("deliver": 1, "status": 4)", 4, 1, "fa", 3}),
    CaseName());

// "overstate": the call reports more than it may, while what moves stays
// what would have moved.
struct Overstatement {
    const char* name;
    const char* call;
    uint32_t reported;
    // Keeps the rule off the other calls that runCall makes through the harness, whose counts must
    // stay true for its checks to work.
    const char* select;  // which calls of that entry point: only the one under test
};

// Printed by name: GoogleTest's default prints the record's bytes, padding
// included.
void PrintTo(const Overstatement& c, std::ostream* os) {
    *os << c.name;
}

class Overstate : public AdapterTest, public ::testing::WithParamInterface<Overstatement> {
  protected:
    // Runs the call of the case on a channel with 4 reply bytes queued and
    // returns the count it reported; the checks of what moved are here too.
    uint32_t runCall(const std::string& call) {
        const Handle handle = openMpsse();
        // Queues faaafaab, the 4 bytes from which the expected counts and the contents checked in
        // the branches below are derived.
        write(handle, {0xAA, 0xAB, 0x87});
        uint32_t count = kUntouched;
        if (call == "FT_CreateDeviceInfoList") {
            EXPECT_EQ(FT_CreateDeviceInfoList(&count), 0u);
        } else if (call == "FT_GetDeviceInfoList") {
            vd2xx::DeviceRecord records[3] = {};
            // Marks the second record, so that a fill following the overstated count instead of
            // the one real device would be noticed.
            records[1].Type = kUntouched;
            // The count goes in as the room available and comes out as the number reported, here 2
            // + 5 = 7.
            count = 2;
            EXPECT_EQ(FT_GetDeviceInfoList(records, &count), 0u);
            EXPECT_EQ(records[0].Type, 8u);
            EXPECT_EQ(records[1].Type, kUntouched) << "only the one device is written";
        } else if (call == "FT_GetQueueStatus") {
            EXPECT_EQ(FT_GetQueueStatus(handle, &count), 0u);
            EXPECT_EQ(vd2xx::toHex(read(handle, 4)), "faaafaab") << "the queue is as it was";
        } else if (call == "FT_Read") {
            // Filled with 0x55 so that a fourth byte written beyond the three requested would
            // show.
            uint8_t buffer[4] = {0x55, 0x55, 0x55, 0x55};
            EXPECT_EQ(FT_Read(handle, buffer, 3, &count), 0u);
            EXPECT_EQ(vd2xx::toHex(buffer, 4), "faaafa55") << "three bytes delivered, no more";
            EXPECT_EQ(waiting(handle), 1u);
        } else if (call == "FT_Write") {
            // The echo of 0xAA lands behind the 4 bytes already queued, so six bytes are read back
            // to prove that both bytes were processed.
            Bytes bytes = {0xAA, 0x87};
            EXPECT_EQ(FT_Write(handle, bytes.data(), 2, &count), 0u);
            EXPECT_EQ(vd2xx::toHex(read(handle, 6)), "faaafaabfaaa") << "the engine took both";
        }
        return count;
    }
};

TEST_P(Overstate, ReportsMoreThanMovedAndMovesWhatItWould) {
    const Overstatement& c = GetParam();
    load(withFaults(std::string(R"({"call": ")") + c.call + "\", " + c.select +
                    R"(, "overstate": 5})"));
    EXPECT_EQ(runCall(c.call), c.reported);
    // The call log shows what the caller was told.
    const auto log = calls();
    // Searches from the end because the log can hold earlier calls of the same entry point: for
    // FT_Write the setup write of 3 bytes comes before the one under test.
    const auto last = std::find_if(log.rbegin(), log.rend(),
                                   [&](const Json& call) { return call.at("call") == c.call; });
    ASSERT_NE(last, log.rend());
    // The log names the count differently for each entry point. The two device list calls share
    // the last name.
    const char* key = std::string(c.call) == "FT_Write"            ? "sent"
                      : std::string(c.call) == "FT_Read"           ? "got"
                      : std::string(c.call) == "FT_GetQueueStatus" ? "waiting"
                                                                   : "count";
    EXPECT_EQ(last->at(key), c.reported);
}

// The count in a rule narrows the calls that nth numbers. In the FT_Write row, count 2 passes over
// the setup write of 3 bytes, which would otherwise be the first match.
INSTANTIATE_TEST_SUITE_P(
    Calls, Overstate,
    ::testing::Values(
        // One device listed: the true count plus 5.
        Overstatement{"DeviceCount", "FT_CreateDeviceInfoList", 6, R"("nth": 1)"},
        // Room for 2 records, 1 filled: 5 more than the room.
        Overstatement{"RecordsFilled", "FT_GetDeviceInfoList", 7, R"("nth": 1)"},
        // 4 bytes waiting: 5 more.
        Overstatement{"BytesWaiting", "FT_GetQueueStatus", 9, R"("nth": 1)"},
        // 3 bytes wanted: 5 more than wanted.
        Overstatement{"BytesDelivered", "FT_Read", 8, R"("count": 3, "nth": 1)"},
        // 2 bytes given: 5 more than given.
        Overstatement{"BytesTaken", "FT_Write", 7, R"("count": 2, "nth": 1)"}),
    CaseName());

// One byte given plus 4294967295 would wrap to 0 in 32 bits. The reported count must stop at the
// largest value instead.
TEST_F(AdapterTest, OverstatementSaturatesAtTheLargestCount) {
    load(withFaults(R"({"call": "FT_Write", "nth": 1, "overstate": 4294967295})"));
    const Handle handle = openMpsse();
    Bytes bytes = {0x87};
    uint32_t sent = 0;
    EXPECT_EQ(FT_Write(handle, bytes.data(), 1, &sent), 0u);
    EXPECT_EQ(sent, UINT32_MAX);
}

using Faults = AdapterTest;

TEST_F(Faults, AFailedCallChangesNothing) {
    load(withFaults(R"({"call": "FT_Open", "nth": 1, "status": 2},
                       {"call": "FT_CreateDeviceInfoList", "nth": 1, "status": 4},
                       {"call": "FT_Close", "nth": 1, "status": 4})"));
    uint32_t count = kUntouched;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), 4u);
    EXPECT_EQ(count, kUntouched);
    // An arbitrary marker that is only compared, never used as a handle. It shows that a failed
    // open leaves the caller's variable as it was.
    Handle handle = reinterpret_cast<Handle>(0x55);
    EXPECT_EQ(FT_Open(0, &handle), 2u);
    EXPECT_EQ(handle, reinterpret_cast<Handle>(0x55));
    EXPECT_FALSE(state().at("devices").at(0).at("open"));

    // Each rule names only the first call, so the second open and the second close go through.
    handle = open();
    EXPECT_EQ(FT_Close(handle), 4u);
    EXPECT_TRUE(state().at("devices").at(0).at("open")) << "the failed close left it open";
    EXPECT_EQ(FT_Close(handle), 0u);

    const auto log = calls();
    // Entry 0 is the failed FT_CreateDeviceInfoList, the first call made after the load.
    EXPECT_EQ(log.at(0).at("status"), 4);
    EXPECT_FALSE(log.at(0).contains("count")) << "an output the call did not write is not logged";
}

TEST_F(Faults, NthCountsCallsOfThatEntryPointFromTheScenarioLoad) {
    const std::string scenario =
        withFaults(R"({"call": "FT_GetQueueStatus", "nth": 3, "status": 4})");
    load(scenario);
    const Handle handle = open();
    uint32_t count = 0;
    // Only the third call fails; the fourth shows that the rule does not stay in force.
    const std::vector<Status> expected = {0, 0, 4, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FT_GetQueueStatus(handle, &count), expected[i]) << "call " << i + 1;
        // Put between the counted calls on purpose. If purges counted too, the third call overall
        // would be the second FT_GetQueueStatus, and the failure would come one step early.
        EXPECT_EQ(FT_Purge(handle, 1), 0u) << "other entry points do not count";
    }
    // Loading again must start the count anew. If it went on, the next calls would be numbers 5 to
    // 8 and none would fail.
    load(scenario);
    const Handle again = open();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FT_GetQueueStatus(again, &count), expected[i]) << "after reload, call " << i + 1;
    }
}

TEST_F(Faults, CountSelectsTheWritesOfThatSize) {
    // Both conditions apply together: nth numbers only the writes of 3 bytes. Without the size,
    // the 2-byte write would be the second and would fail.
    load(withFaults(R"({"call": "FT_Write", "count": 3, "nth": 2, "status": 4})"));
    const Handle handle = openMpsse();
    EXPECT_EQ(write(handle, {0x87, 0x87, 0x87}), 3u);
    Bytes two = {0x87, 0x87};
    uint32_t sent = 0;
    EXPECT_EQ(FT_Write(handle, two.data(), 2, &sent), 0u) << "another size is not counted";
    Bytes three = {0x87, 0x87, 0x87};
    EXPECT_EQ(FT_Write(handle, three.data(), 3, &sent), 4u) << "the second write of 3 bytes";
    EXPECT_EQ(FT_Write(handle, three.data(), 3, &sent), 0u);
}

TEST_F(Faults, EveryMatchesAllCalls) {
    load(withFaults(R"({"call": "FT_SetChars", "every": true, "status": 18})"));
    const Handle handle = open();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FT_SetChars(handle, 0, 0, 0, 0), 18u);
}

TEST_F(Faults, InjectedBytesArriveBeforeTheNamedCall) {
    // The bytes are queued before the second call does its work, so that call already counts them
    // while the first still sees 0.
    load(oneDevice(8, "[]",
                   R"("inject": [{"before": "FT_GetQueueStatus", "nth": 2, "device": 0,
                                  "data": "FA AB"}])"));
    // Opened without MPSSE mode, so the bytes that arrive cannot be the engine's own replies.
    const Handle handle = open();
    EXPECT_EQ(waiting(handle), 0u);
    EXPECT_EQ(waiting(handle), 2u);
    EXPECT_EQ(vd2xx::toHex(read(handle, 2)), "faab");
    EXPECT_EQ(waiting(handle), 0u);

    const uint8_t bytes[] = {0x01, 0x02};
    // The direct call needs no rule and queues its bytes at once. Devices are numbered from 0, so
    // with a single device index 1 is refused and the error text names it.
    EXPECT_EQ(vd2xx_inject_rx(0, bytes, 2), 0);
    EXPECT_EQ(waiting(handle), 2u);
    EXPECT_EQ(vd2xx_inject_rx(1, bytes, 2), -1);
    EXPECT_NE(std::string(vd2xx_last_error()).find("no device 1"), std::string::npos);
}

}  // namespace
}  // namespace vt
