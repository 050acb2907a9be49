// The receive-queue drain, the bad-command echo exchange and the
// synchronisation against reply streams that the adapter plants in the
// receive queue of an engine that answers nothing by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

// Bytes planted before the nth call of an entry point.
struct Plant {
    const char* before;
    unsigned nth;
    std::string hex;
};

std::string injections(const std::vector<Plant>& plants) {
    std::string list;
    for (const auto& p : plants) {
        list += std::string(list.empty() ? "" : ", ") + R"({"before": ")" + p.before +
                R"(", "nth": )" + std::to_string(p.nth) + R"(, "device": 0, "data": ")" + p.hex +
                R"("})";
    }
    return R"("inject": [)" + list + "]";
}

std::string filler(size_t bytes) {
    return std::string(2 * bytes, '0');
}

// A channel that is open but not in MPSSE mode, on an engine that never
// echoes: every byte that arrives was planted by the test.
class QuietChannel : public ChannelTest {
  protected:
    void openQuiet(const std::vector<Plant>& plants) {
        openChannel(scenario({device(8, 1, R"("echo": false)")}, injections(plants)));
    }

    uint32_t waiting() {
        uint32_t count = 0;
        EXPECT_EQ(varFunctionPtrLst.FT_GetQueueStatus(handle, &count), FT_OK);
        return count;
    }

    static std::vector<uint32_t> readSizes() {
        std::vector<uint32_t> sizes;
        for (const auto& read : adapter::calls("FT_Read"))
            sizes.push_back(read.at("wanted"));
        return sizes;
    }
};

// ---- Echo exchange -----------------------------------------------------------

struct ExchangeCase {
    const char* name;
    uint8_t opcode;
    uint8_t resend;
    std::vector<Plant> plants;  // before FT_GetQueueStatus n, i.e. seen by poll n
    FT_STATUS status;
    uint8_t echoSeen;
    unsigned polls;
    unsigned opcodeWrites;
    std::vector<uint32_t> reads;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class Exchange : public QuietChannel, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Exchange, FindsTheEchoPairInTheReplyStream) {
    const auto& c = GetParam();
    openQuiet(c.plants);
    const unsigned hooksBefore = Infra_DbgStatusCount();

    uint8_t echoSeen = 7;
    EXPECT_EQ(Mid_SendReceiveCmdFromMPSSE(handle, c.resend, c.opcode, &echoSeen), c.status);
    EXPECT_EQ(echoSeen, c.echoSeen);
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);

    EXPECT_EQ(adapter::calls("FT_GetQueueStatus").size(), c.polls);
    const auto writes = adapter::writes();
    EXPECT_EQ(writes, std::vector<Bytes>(c.opcodeWrites, Bytes{c.opcode}));
    EXPECT_EQ(readSizes(), c.reads);
    // With resend 0 the single write comes before the first poll.
    if (c.resend == 0) {
        EXPECT_EQ(adapter::calls().at(0).at("call"), "FT_Write");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReplyStreams, Exchange,
    ::testing::Values(
        // 0xAB clears the marker, so a lone 0xAA in the next read is no echo.
        ExchangeCase{"OtherOpcodeClearsTheMarker",
                     0xAA,
                     0,
                     {{"FT_GetQueueStatus", 1, "FAAB"},
                      {"FT_GetQueueStatus", 2, "AA"},
                      {"FT_GetQueueStatus", 3, "FAAA"}},
                     FT_OK,
                     1,
                     3,
                     1,
                     {2, 1, 2}},
        ExchangeCase{"SecondMarkerKeepsItSet",
                     0xAA,
                     0,
                     {{"FT_GetQueueStatus", 1, "FAFAAA"}},
                     FT_OK,
                     1,
                     1,
                     1,
                     {3}},
        ExchangeCase{"MarkerCarriedToTheNextRead",
                     0xAB,
                     0,
                     {{"FT_GetQueueStatus", 1, "FA"}, {"FT_GetQueueStatus", 2, "AB"}},
                     FT_OK,
                     1,
                     2,
                     1,
                     {1, 1}},
        // Late echoes of the first probe pass while the second probe waits.
        ExchangeCase{"EchoesOfAnotherOpcodePass",
                     0xAB,
                     0,
                     {{"FT_GetQueueStatus", 1, "FAAAFAAA"}, {"FT_GetQueueStatus", 2, "FAAB"}},
                     FT_OK,
                     1,
                     2,
                     1,
                     {4, 2}},
        ExchangeCase{"EmptyPollsReadNothing",
                     0xAA,
                     0,
                     {{"FT_GetQueueStatus", 4, "FAAA"}},
                     FT_OK,
                     1,
                     4,
                     1,
                     {2}},
        ExchangeCase{
            "ResendEveryPoll", 0xAA, 1, {{"FT_GetQueueStatus", 3, "FAAA"}}, FT_OK, 1, 3, 3, {2}},
        // Resend 2 writes nothing: only an echo already on its way ends it.
        ExchangeCase{
            "ResendNeverWrites", 0xAA, 2, {{"FT_GetQueueStatus", 2, "FAAA"}}, FT_OK, 1, 2, 0, {2}},
        ExchangeCase{"FullScratchBuffer",
                     0xAA,
                     0,
                     {{"FT_GetQueueStatus", 1, filler(4094) + "FAAA"}},
                     FT_OK,
                     1,
                     1,
                     1,
                     {4096}},
        // More than the scratch buffer holds: status 5 at once, nothing read.
        ExchangeCase{"QueueBeyondScratchBuffer",
                     0xAA,
                     0,
                     {{"FT_GetQueueStatus", 1, filler(4095) + "FAAA"}},
                     FT_INSUFFICIENT_RESOURCES,
                     0,
                     1,
                     1,
                     {}}),
    CaseName());

TEST_F(QuietChannel, ExchangeDiscardsWhatFollowsTheEchoInTheSameRead) {
    openQuiet({{"FT_GetQueueStatus", 1, "FAAA0102FA"}});
    uint8_t echoSeen = 0;
    EXPECT_EQ(Mid_SendReceiveCmdFromMPSSE(handle, 0, 0xAA, &echoSeen), FT_OK);
    EXPECT_EQ(echoSeen, 1);
    EXPECT_EQ(readSizes(), std::vector<uint32_t>{5});
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(QuietChannel, ExchangeWithoutScratchBufferLeavesTheFlagAndSendsNothing) {
    openQuiet({});
    const unsigned hooksBefore = Infra_DbgStatusCount();
    Infra_FailNthAllocation(1);
    uint8_t echoSeen = 7;
    EXPECT_EQ(Mid_SendReceiveCmdFromMPSSE(handle, 0, 0xAA, &echoSeen), FT_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(echoSeen, 7);
    EXPECT_TRUE(adapter::calls().empty());
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);
}

// ---- Drain -----------------------------------------------------------------

struct DrainCase {
    const char* name;
    std::vector<Plant> plants;
    const char* faults;  // scenario "faults" entries, or ""
    bool noMemory;
    FT_STATUS status;
    std::vector<uint32_t> reads;
    uint32_t left;  // bytes still waiting afterwards
    bool hooked;
};

void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

class Drain : public QuietChannel, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(Drain, ReadsWhatWaitedWhenAskedInBlocksOfTheScratchBuffer) {
    const auto& c = GetParam();
    std::string extra = injections(c.plants);
    if (*c.faults != '\0') extra += std::string(R"(, "faults": [)") + c.faults + "]";
    openChannel(scenario({device(8, 1, R"("echo": false)")}, extra));
    const unsigned hooksBefore = Infra_DbgStatusCount();

    if (c.noMemory) Infra_FailNthAllocation(1);
    EXPECT_EQ(Mid_EmptyDeviceInputBuff(handle), c.status);
    Infra_FailNthAllocation(0);

    EXPECT_EQ(readSizes(), c.reads);
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore + (c.hooked ? 1u : 0u));
    if (c.hooked) {
        EXPECT_EQ(Infra_DbgLastStatus(), c.status);
    }
    EXPECT_EQ(waiting(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, Drain,
    ::testing::Values(
        // Bytes that arrive while the drain runs stay for later.
        DrainCase{"BlocksOf4096AndTheRest",
                  {{"FT_GetQueueStatus", 1, filler(5000)}, {"FT_Read", 1, filler(10)}},
                  "",
                  false,
                  FT_OK,
                  {4096, 904},
                  10,
                  false},
        DrainCase{"EmptyQueueMakesNoRead", {}, "", false, FT_OK, {}, 0, false},
        DrainCase{"ReadFails",
                  {{"FT_GetQueueStatus", 1, filler(5000)}},
                  R"({"call": "FT_Read", "nth": 1, "status": 4})",
                  false,
                  FT_IO_ERROR,
                  {4096},
                  5000,
                  true},
        // A read that times out empty ends the drain instead of asking forever.
        DrainCase{"ReadDeliversNothing",
                  {{"FT_GetQueueStatus", 1, filler(5000)}},
                  R"({"call": "FT_Read", "every": true, "deliver": 0})",
                  false,
                  FT_OK,
                  {4096},
                  5000,
                  false},
        // So does any short read: what the queue claimed beyond it is not
        // coming, and a read per missing byte could take billions of reads.
        DrainCase{"ShortReadEndsTheDrain",
                  {{"FT_GetQueueStatus", 1, filler(5000)}},
                  R"({"call": "FT_Read", "every": true, "deliver": 1})",
                  false,
                  FT_OK,
                  {4096},
                  4999,
                  false},
        DrainCase{"QueueClaimingFourBillionBytes",
                  {{"FT_GetQueueStatus", 1, filler(3)}},
                  R"({"call": "FT_GetQueueStatus", "nth": 1, "overstate": 4294967000})",
                  false,
                  FT_OK,
                  {4096},
                  0,
                  false},
        // A read that reports more than it asked for delivered what it asked
        // for: two reads for 5000 bytes, as with an honest driver.
        DrainCase{"ReadsReportingMoreThanAsked",
                  {{"FT_GetQueueStatus", 1, filler(5000)}},
                  R"({"call": "FT_Read", "every": true, "overstate": 100000})",
                  false,
                  FT_OK,
                  {4096, 904},
                  0,
                  false},
        DrainCase{"QueryFails",
                  {{"FT_GetQueueStatus", 1, filler(3)}},
                  R"({"call": "FT_GetQueueStatus", "nth": 1, "status": 4})",
                  false,
                  FT_IO_ERROR,
                  {},
                  3,
                  true},
        DrainCase{"NoScratchBuffer",
                  {{"FT_GetQueueStatus", 1, filler(3)}},
                  "",
                  true,
                  FT_INSUFFICIENT_RESOURCES,
                  {},
                  3,
                  false}),
    CaseName());

// ---- Synchronisation ----------------------------------------------------------

// The drain, then the first probe resent at each poll, then the second probe
// sent once, which scans past a late echo of the first.
TEST_F(QuietChannel, SyncDrainsThenAwaitsBothProbesInTurn) {
    openQuiet({{"FT_GetQueueStatus", 1, "0102"},
               {"FT_GetQueueStatus", 2, "FAAA"},
               {"FT_GetQueueStatus", 3, "FAAAFAAB"}});
    EXPECT_EQ(Mid_SyncMPSSE(handle), FT_OK);
    EXPECT_EQ(summaries(adapter::calls()),
              (std::vector<std::string>{"FT_GetQueueStatus 2", "FT_Read 2 0102", "FT_Write aa",
                                        "FT_GetQueueStatus 2", "FT_Read 2 faaa", "FT_Write ab",
                                        "FT_GetQueueStatus 4", "FT_Read 4 faaafaab"}));
}

}  // namespace
}  // namespace mid_test
