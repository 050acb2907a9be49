// Failure paths of the public channel functions and of the channel layer's
// enumeration, open, close and raw I/O: argument checks, driver failures,
// heap failure, and which of them reach the debug hook.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

// ---- Null arguments ---------------------------------------------------------

constexpr const char* I2C_PATH = "../../TopLayer/I2C/src/ftdi_i2c";

// One public function called with a null argument and the exact line it must print. The test joins
// the parts as path, colon, message and a fixed ending, so the first case expects
// "../../TopLayer/I2C/src/ftdi_i2c:155:I2C_GetNumChannels(): NULL expression encountered". The
// number is compared as text too, so it must change here whenever the printed one does.
struct NullCase {
    const char* name;
    std::function<FT_STATUS()> call;
    const char* message;
    const char* path = I2C_PATH;  // the source path of the function's layer
};

void PrintTo(const NullCase& c, std::ostream* os) {
    *os << c.name;
}

class NullArgument : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullArgument, PrintsItsLineReturns6AndCallsNothing) {
    adapter::load(scenario({device(8, 1)}));
    const unsigned hooksBefore = Infra_DbgStatusCount();

    // The capture spans the call alone and ends before the first expectation, because a failure
    // message printed during it would be swallowed and would end up in the compared text.
    testing::internal::CaptureStdout();
    const FT_STATUS status = GetParam().call();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, FT_INVALID_PARAMETER);
    EXPECT_EQ(printed, std::string(GetParam().path) + ":" + GetParam().message +
                           "(): NULL expression encountered\n");
    // The streamed part is evaluated only when the expectation fails, that is when the list has an
    // entry, so front() is not reached on an empty list.
    EXPECT_TRUE(adapter::calls().empty()) << adapter::calls().front().dump();
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);
}

INSTANTIATE_TEST_SUITE_P(
    PublicFunctions, NullArgument,
    ::testing::Values(NullCase{"CountPointer", [] { return I2C_GetNumChannels(nullptr); },
                               "155:I2C_GetNumChannels"},
                      NullCase{"RecordPointer", [] { return I2C_GetChannelInfo(0, nullptr); },
                               "184:I2C_GetChannelInfo"},
                      NullCase{"HandlePointer", [] { return I2C_OpenChannel(0, nullptr); },
                               "210:I2C_OpenChannel"},
                      NullCase{"CloseHandle", [] { return I2C_CloseChannel(nullptr); },
                               "288:I2C_CloseChannel"},
                      NullCase{"InitConf",
                               [] {
                                   // A valid handle: only the record is missing.
                                   FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(1);
                                   // The handle is merely non-null, which leaves the record as the
                                   // one argument to reject. The case after this one passes null
                                   // for both and expects the same 239 line, which pins the record
                                   // check before the handle check.
                                   return I2C_InitChannel(handle, nullptr);
                               },
                               "239:I2C_InitChannel"},
                      NullCase{"InitBothNull", [] { return I2C_InitChannel(nullptr, nullptr); },
                               "239:I2C_InitChannel"},
                      NullCase{"InitHandle",
                               [] {
                                   // Options 0 leaves three-phase clocking on, so an
                                   // initialisation that got past the check would turn 10000 into
                                   // 15000.
                                   ChannelConf conf{10000, 2, 0};
                                   const FT_STATUS status = I2C_InitChannel(nullptr, &conf);
                                   // Not even the three-phase scaling happens before the check.
                                   EXPECT_EQ(conf.clockRate, 10000u);
                                   return status;
                               },
                               "240:I2C_InitChannel"},
                      NullCase{"GpioLevels",
                               [] {
                                   FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(1);
                                   return FT_ReadGPIO(handle, nullptr);
                               },
                               "96:FT_ReadGPIO", "../../Mid/src/ftdi_mid"},
                      NullCase{"TestFunctionResult", [] { return Infra_TestFunction(5, nullptr); },
                               "66:Infra_TestFunction", "../../Infra/src/ftdi_infra"}),
    CaseName());

// ---- Driver and heap failures of counting, information, open and close ------

enum class Operation { Count, Info, Open, Close };

// One injected failure and what must come of it: status 4 when a driver entry point fails, 5 when
// the heap does.
struct FailureCase {
    const char* name;
    Operation operation;
    const char* failingCall;  // entry point that fails with status 4; null: the heap fails
    FT_STATUS status;
    bool channelLevelHook;  // the channel-level function itself passes it to the hook
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// SetUp loads the device list with the fault in place, and for Close also opens a channel. The
// test body then calls run() twice on that one scenario, first at channel level, then through the
// I2C function.
class ChannelFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    void SetUp() override {
        const auto& c = GetParam();
        std::string faults;
        if (c.failingCall != nullptr) {
            // For FT_Open this yields "faults": [{"call": "FT_Open", "every": true, "status": 4}].
            // The fault has to hold for every call, since the operation runs twice under one load.
            faults = std::string(R"("faults": [{"call": ")") + c.failingCall +
                     R"(", "every": true, "status": 4}])";
        }
        // The type 5 record does not count as a channel, so I2C channel 0 is the second device in
        // the list.
        adapter::load(scenario({device(5, 1), device(6, 1), device(6, 2)}, faults));
        if (c.operation == Operation::Close) {
            // The open itself must not meet the fault.
            ASSERT_STREQ(c.failingCall, "FT_Close");
            ASSERT_EQ(I2C_OpenChannel(0, &openHandle_), FT_OK);
        }
    }

    void TearDown() override {
        // The allocation setting does not belong to the fixture object, so it is put back here to
        // keep it from reaching the next test.
        Infra_FailNthAllocation(0);
        adapter::reset();
    }

    // Runs the operation through the channel-level function or its public face.
    FT_STATUS run(bool channelLevel) {
        // Armed anew on each run, because the heap cases expect status 5 in both rounds.
        if (GetParam().failingCall == nullptr) Infra_FailNthAllocation(1);
        switch (GetParam().operation) {
            case Operation::Count:
                return channelLevel ? FT_GetNumChannels(PROTOCOL_I2C, &count_)
                                    : I2C_GetNumChannels(&count_);
            case Operation::Info:
                // Channel-level indexes start at 1 and I2C indexes at 0, so both branches address
                // the same channel.
                return channelLevel ? FT_GetChannelInfo(PROTOCOL_I2C, 1, &record_)
                                    : I2C_GetChannelInfo(0, &record_);
            case Operation::Open:
                return channelLevel ? FT_OpenChannel(PROTOCOL_I2C, 1, &handle_)
                                    : I2C_OpenChannel(0, &handle_);
            case Operation::Close:
                // Both rounds close the same handle, which works because the injected fault makes
                // the first close fail as well.
                return channelLevel ? FT_CloseChannel(PROTOCOL_I2C, openHandle_)
                                    : I2C_CloseChannel(openHandle_);
        }
        return FT_OTHER_ERROR;
    }

    void resetOutputs() {
        // The list holds three devices, so 77 cannot be mistaken for a real count or for a zero
        // written on failure.
        count_ = 77;
        std::memset(&record_, 0xA5, sizeof record_);
        handle_ = kUntouched;
    }

    // The count that a failing FT_CreateDeviceInfoList reported, as logged.
    static uint32_t reportedDeviceCount() {
        const auto lists = adapter::calls("FT_CreateDeviceInfoList");
        if (lists.empty() || !lists.back().contains("count")) return 0;
        return lists.back().at("count");
    }

    static inline FT_HANDLE const kUntouched = reinterpret_cast<FT_HANDLE>(0x5A5A);
    uint32_t count_ = 0;
    ChannelInfo record_{};
    FT_HANDLE handle_ = nullptr;
    FT_HANDLE openHandle_ = nullptr;
};

TEST_P(ChannelFailure, ReturnsTheStatusLeavesOutputsAndReachesTheHookOnlyWhereDue) {
    const auto& c = GetParam();
    for (bool channelLevel : {true, false}) {
        SCOPED_TRACE(channelLevel ? "channel level" : "I2C level");
        resetOutputs();
        // Drops the calls logged by the open in SetUp and by the previous round, so that the
        // checks on the call log below see this round only.
        adapter::clearLogs();
        const unsigned hooksBefore = Infra_DbgStatusCount();

        EXPECT_EQ(run(channelLevel), c.status);

        const unsigned hooks = Infra_DbgStatusCount() - hooksBefore;
        // The I2C function adds one report of its own to that of the channel level. InfoListFails
        // therefore gives 1 and then 2, OpenDriverFails 0 and then 1.
        EXPECT_EQ(hooks, (c.channelLevelHook ? 1u : 0u) + (channelLevel ? 0u : 1u));
        // With no report in this round, the last status would stem from some earlier call and
        // prove nothing.
        if (hooks > 0) {
            EXPECT_EQ(Infra_DbgLastStatus(), c.status);
        }

        ChannelInfo untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        switch (c.operation) {
            case Operation::Count: {
                // The null test comes first because building a std::string from a null pointer is
                // undefined, and null is how the heap cases are marked.
                const bool listFailed = c.failingCall != nullptr &&
                                        std::string(c.failingCall) == "FT_CreateDeviceInfoList";
                // Unlike the other outputs, the count is written even on failure: the driver's own
                // number if listing the devices failed, otherwise 0, never the preset 77.
                EXPECT_EQ(count_, listFailed ? reportedDeviceCount() : 0u);
                break;
            }
            case Operation::Info:
                // Comparing raw bytes is sound here because memset filled both records whole,
                // padding included.
                EXPECT_EQ(std::memcmp(&record_, &untouched, sizeof record_), 0);
                break;
            case Operation::Open:
                // When FT_Open itself fails the driver has been reached, so neither the handle's
                // value nor an empty log is required. Every earlier failure must stop before that
                // call.
                if (std::string(c.failingCall ? c.failingCall : "") != "FT_Open") {
                    EXPECT_EQ(handle_, kUntouched);
                    EXPECT_TRUE(adapter::calls("FT_Open").empty());
                }
                break;
            case Operation::Close:
                break;
        }
        // Without memory the driver's list is not even asked for.
        if (c.failingCall == nullptr) {
            EXPECT_TRUE(adapter::calls("FT_GetDeviceInfoList").empty());
        }
    }
}

// At channel level only information and open report to the hook, and only when the device list or
// its records fail. Heap failures, FT_Open, FT_Close and all count failures stay silent there.
INSTANTIATE_TEST_SUITE_P(
    Paths, ChannelFailure,
    ::testing::Values(
        FailureCase{"CountListFails", Operation::Count, "FT_CreateDeviceInfoList", 4, false},
        FailureCase{"CountNoMemory", Operation::Count, nullptr, 5, false},
        FailureCase{"CountRecordsFail", Operation::Count, "FT_GetDeviceInfoList", 4, false},
        FailureCase{"InfoListFails", Operation::Info, "FT_CreateDeviceInfoList", 4, true},
        FailureCase{"InfoNoMemory", Operation::Info, nullptr, 5, false},
        FailureCase{"InfoRecordsFail", Operation::Info, "FT_GetDeviceInfoList", 4, true},
        FailureCase{"OpenListFails", Operation::Open, "FT_CreateDeviceInfoList", 4, true},
        FailureCase{"OpenNoMemory", Operation::Open, nullptr, 5, false},
        FailureCase{"OpenRecordsFail", Operation::Open, "FT_GetDeviceInfoList", 4, true},
        FailureCase{"OpenDriverFails", Operation::Open, "FT_Open", 4, false},
        FailureCase{"CloseDriverFails", Operation::Close, "FT_Close", 4, false}),
    CaseName());

// ---- Raw I/O ---------------------------------------------------------------

class RawIo : public ChannelTest {};

// The channel functions take the size before the buffer, hand the driver's
// status and count back untouched, and compare nothing.
TEST_F(RawIo, PassesStatusAndCountThroughWithoutTheHook) {
    // The nth value counts per entry point, so the first FT_Read fails although two FT_Write calls
    // come before it. The first write succeeds but takes only 2 of its 5 bytes.
    openChannel(scenario({device(8, 1)}, R"("faults": [
        {"call": "FT_Write", "nth": 1, "take": 2},
        {"call": "FT_Write", "nth": 2, "status": 4},
        {"call": "FT_Read", "nth": 1, "status": 4}])"));
    const unsigned hooksBefore = Infra_DbgStatusCount();

    const uint8_t bytes[] = {0x80, 0x13, 0x13, 0x82, 0x00};
    uint32_t transferred = 99;
    EXPECT_EQ(FT_Channel_Write(PROTOCOL_I2C, handle, sizeof bytes, bytes, &transferred), FT_OK);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(FT_Channel_Write(PROTOCOL_I2C, handle, sizeof bytes, bytes, &transferred),
              FT_IO_ERROR);

    uint8_t received[4] = {};
    EXPECT_EQ(FT_Channel_Read(PROTOCOL_I2C, handle, sizeof received, received, &transferred),
              FT_IO_ERROR);
    // Neither the short write nor the two failed calls may have been reported.
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);

    const auto writes = adapter::calls("FT_Write");
    ASSERT_EQ(writes.size(), 2u);
    // The log shows the 5 bytes requested, not the 2 taken, so the size was passed on unchanged.
    EXPECT_EQ(writes[0].at("count"), 5);
    // The data is logged as hex text, two digits a byte, so four characters cover the first two
    // bytes, 0x80 and 0x13.
    EXPECT_EQ(writes[0].at("data").get<std::string>().substr(0, 4), "8013");
    EXPECT_EQ(adapter::calls("FT_Read").at(0).at("wanted"), 4);
}

TEST_F(RawIo, ReadDeliversWhatWaitsAndReportsTheCountDelivered) {
    openChannel(scenario({device(8, 1)}));
    // The bytes can be queued only after the open, which is what loads the scenario with device 0.
    adapter::injectRx(0, {0x11, 0x22, 0x33});

    uint8_t received[8] = {};
    uint32_t transferred = 99;
    // The read timeout set by the open alone: a short read is no failure here.
    EXPECT_EQ(FT_Channel_Read(PROTOCOL_I2C, handle, 3, received, &transferred), FT_OK);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(Bytes(received, received + 3), (Bytes{0x11, 0x22, 0x33}));
}

}  // namespace
}  // namespace mid_test
