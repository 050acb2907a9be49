// The per-handle record: as many handles as are opened, each keeping its own
// record while others come and go, no room lost or kept after the last one
// goes, a heap without room reported as such at open and at initialisation,
// and threads with their own handles seeing only their own records.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

// Handle values that no driver hands out here.
FT_HANDLE fake(unsigned n) {
    return reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(0x7F000000u + 16u * n));
}

constexpr unsigned kMany = 100;  // well beyond the room the library has built in

class HandleRecord : public ChannelTest {
  protected:
    void TearDown() override {
        for (unsigned n = 0; n < kMany; ++n)
            Mid_ForgetHandle(fake(n));
        ChannelTest::TearDown();
    }
};

bool sameRecord(const Mid_HandleRecord& a, const Mid_HandleRecord& b) {
    return a.locId == b.locId && a.deviceType == b.deviceType && a.initialised == b.initialised &&
           a.threePhase == b.threePhase;
}

TEST_F(HandleRecord, EveryHandleKeepsItsOwnRecordWhileOthersComeAndGo) {
    const unsigned blocksBefore = Infra_BlocksInUse();
    for (unsigned n = 0; n < kMany; ++n) {
        ASSERT_EQ(Mid_RememberHandle(fake(n), 0x10 + n), FT_OK) << n;
        if (n % 3 == 0) {
            ASSERT_EQ(Mid_RecordInitialisation(fake(n), 6, true, n % 2 == 0), FT_OK);
        }
    }
    const auto expected = [](unsigned n) {
        return n % 3 == 0 ? Mid_HandleRecord{0x10 + n, 6, true, n % 2 == 0}
                          : Mid_HandleRecord{0x10 + n, 0, false, true};
    };
    // Every other handle goes; the rest keep theirs, and the gone are unknown.
    for (unsigned n = 0; n < kMany; n += 2)
        Mid_ForgetHandle(fake(n));
    for (unsigned n = 0; n < kMany; ++n) {
        Mid_HandleRecord record{};
        EXPECT_EQ(Mid_LookUpHandle(fake(n), &record), n % 2 == 1) << n;
        if (n % 2 == 1) {
            EXPECT_TRUE(sameRecord(record, expected(n))) << n;
        }
    }

    // Remembered again at an open, a handle starts afresh; an initialisation
    // of a handle the library did not open adds it without a location.
    ASSERT_EQ(Mid_RecordInitialisation(fake(3), 8, false, false), FT_OK);
    ASSERT_EQ(Mid_RememberHandle(fake(3), 0x21), FT_OK);
    ASSERT_EQ(Mid_RecordInitialisation(fake(4), 7, true, false), FT_OK);
    Mid_HandleRecord record{};
    ASSERT_TRUE(Mid_LookUpHandle(fake(3), &record));
    EXPECT_TRUE(sameRecord(record, Mid_HandleRecord{0x21, 0, false, true}));
    ASSERT_TRUE(Mid_LookUpHandle(fake(4), &record));
    EXPECT_TRUE(sameRecord(record, Mid_HandleRecord{0, 7, true, false}));

    // A null handle is never known.
    EXPECT_EQ(Mid_RememberHandle(nullptr, 0x11), FT_OK);
    EXPECT_FALSE(Mid_LookUpHandle(nullptr, &record));

    // Once they are all gone, no heap is kept.
    for (unsigned n = 0; n < kMany; ++n)
        Mid_ForgetHandle(fake(n));
    EXPECT_FALSE(Mid_LookUpHandle(fake(5), &record));
    EXPECT_EQ(Infra_BlocksInUse(), blocksBefore);
}

// Adds handles until one needs more room from the heap: that one fails, and
// the records already made stay. Returns how many went in.
unsigned fillUntilTheHeapIsAsked() {
    unsigned n = 0;
    while (n < kMany) {
        const unsigned before = Infra_AllocationCount();
        Infra_FailNthAllocation(1);
        const FT_STATUS status = Mid_RememberHandle(fake(n), n);
        Infra_FailNthAllocation(0);
        if (Infra_AllocationCount() != before) {
            EXPECT_EQ(status, FT_INSUFFICIENT_RESOURCES);
            break;
        }
        EXPECT_EQ(status, FT_OK);
        ++n;
    }
    return n;
}

TEST_F(HandleRecord, NoRoomOnTheHeapIsReportedAndLosesNoRecord) {
    const unsigned held = fillUntilTheHeapIsAsked();
    ASSERT_GT(held, 0u);
    ASSERT_LT(held, kMany) << "the heap was never asked";
    Mid_HandleRecord record{};
    EXPECT_FALSE(Mid_LookUpHandle(fake(held), &record));
    Infra_FailNthAllocation(1);
    EXPECT_EQ(Mid_RecordInitialisation(fake(held), 8, true, true), FT_INSUFFICIENT_RESOURCES);
    Infra_FailNthAllocation(0);
    EXPECT_FALSE(Mid_LookUpHandle(fake(held), &record));
    for (unsigned n = 0; n < held; ++n) {
        ASSERT_TRUE(Mid_LookUpHandle(fake(n), &record)) << n;
        EXPECT_EQ(record.locId, n);
    }
    // With the heap willing, it goes in.
    EXPECT_EQ(Mid_RememberHandle(fake(held), held), FT_OK);
    EXPECT_TRUE(Mid_LookUpHandle(fake(held), &record));
}

// Through the public functions: a channel that cannot be recorded is closed
// again and not handed out; a handle opened past the library cannot be
// initialised, and nothing is sent to it.
TEST_F(HandleRecord, OpenAndInitialisationFailWhenTheRecordHasNoRoom) {
    adapter::load(scenario({device(8, 1), device(8, 2)}));
    // Opened and closed: whatever an earlier test left of channel 0's handle is gone.
    FT_HANDLE first = nullptr;
    ASSERT_EQ(I2C_OpenChannel(0, &first), FT_OK);
    ASSERT_EQ(I2C_CloseChannel(first), FT_OK);
    FT_HANDLE direct = nullptr;
    ASSERT_EQ(varFunctionPtrLst.FT_Open(1, &direct), FT_OK);
    Mid_ForgetHandle(direct);  // unknown to the library, whatever an earlier test left
    const unsigned held = fillUntilTheHeapIsAsked();
    ASSERT_LT(held, kMany);

    // The device list is the open's first allocation, the record's room its second.
    FT_HANDLE untouched = fake(kMany);
    Infra_FailNthAllocation(2);
    EXPECT_EQ(I2C_OpenChannel(0, &untouched), FT_INSUFFICIENT_RESOURCES);
    Infra_FailNthAllocation(0);
    EXPECT_EQ(untouched, fake(kMany));
    const Json state = adapter::state();
    EXPECT_FALSE(state.at("devices").at(0).at("open").get<bool>()) << "left open";

    adapter::clearLogs();
    ChannelConf conf = toolConf();
    Infra_FailNthAllocation(1);
    EXPECT_EQ(I2C_InitChannel(direct, &conf), FT_INSUFFICIENT_RESOURCES);
    Infra_FailNthAllocation(0);
    EXPECT_TRUE(adapter::calls().empty()) << "the driver was called";
    EXPECT_EQ(Infra_DbgLastStatus(), FT_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(adapter::warnings().empty());
    EXPECT_EQ(varFunctionPtrLst.FT_Close(direct), FT_OK);
}

// Threads that each use their own handles see only their own records, while
// the others add and drop theirs, moving the record to and from the heap.
TEST_F(HandleRecord, ThreadsWithTheirOwnHandlesSeeTheirOwnRecords) {
    constexpr unsigned kThreads = 8;
    constexpr unsigned kHandlesEach = 6;  // 48 in all: beyond the room built in
    static_assert(kThreads * kHandlesEach <= kMany);
    std::vector<unsigned> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (unsigned round = 0; round < 2000; ++round) {
                for (unsigned k = 0; k < kHandlesEach; ++k) {
                    const unsigned n = t * kHandlesEach + k;
                    const bool threePhase = (round + k + t) % 3 == 0;
                    if (Mid_RememberHandle(fake(n), n) != FT_OK ||
                        Mid_RecordInitialisation(fake(n), 6, true, threePhase) != FT_OK) {
                        ++mismatches[t];
                    }
                    Mid_HandleRecord record{};
                    if (!Mid_LookUpHandle(fake(n), &record) || record.locId != n ||
                        record.threePhase != threePhase || !record.initialised) {
                        ++mismatches[t];
                    }
                }
                for (unsigned k = 0; k < kHandlesEach; ++k) {
                    const unsigned n = t * kHandlesEach + k;
                    Mid_HandleRecord record{};
                    if (round % 2 == 0) Mid_ForgetHandle(fake(n));
                    if (Mid_LookUpHandle(fake(n), &record) != (round % 2 == 1)) ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
}  // namespace mid_test
