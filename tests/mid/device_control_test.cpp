// The thin device-control wrappers: what each hands the driver, in which
// order, and that a failure comes back unchanged without reaching the hook.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "infra.h"
#include "mid.h"
#include "mid_fixture.h"

namespace mid_test {
namespace {

// One row per wrapper. The test body knows only this signature, so wrappers that take more than a
// handle are bound to fixed arguments by a lambda.
struct WrapperCase {
    const char* name;
    // Must name the same driver call that `call` makes, since the planted fault is keyed on it;
    // with another name the second call would succeed and the test would fail.
    const char* entry;
    std::function<FT_STATUS(FT_HANDLE)> call;
    const char* sent;  // summary of the one driver call
};

// Found by GoogleTest through the argument's namespace, so a failure shows the case name rather
// than a dump of the struct.
void PrintTo(const WrapperCase& c, std::ostream* os) {
    *os << c.name;
}

class Wrapper : public ChannelTest, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(Wrapper, MakesOneDriverCallAndReturnsItsStatusUnhooked) {
    const auto& c = GetParam();
    // The fault hits only the second call of the entry point: the first run of the wrapper
    // succeeds, the second gets status 4, which is FT_IO_ERROR.
    openChannel(scenario({device(6, 1)}, std::string(R"("faults": [{"call": ")") + c.entry +
                                             R"(", "nth": 2, "status": 4}])"));
    // Taken after the channel is open, so that only the wrapper's own calls are measured.
    const unsigned hooksBefore = Infra_DbgStatusCount();

    EXPECT_EQ(c.call(handle), FT_OK);
    // Compares the whole log, so an extra driver call fails too. It has to come before the second
    // run, which would add another entry.
    EXPECT_EQ(summaries(adapter::calls()), std::vector<std::string>{c.sent});

    EXPECT_EQ(c.call(handle), FT_IO_ERROR);
    // Covers both runs, the successful and the failed one.
    EXPECT_EQ(Infra_DbgStatusCount(), hooksBefore);
}

// Paired arguments differ, so a swap shows in the summary: 0x12 and 0x34 must give 801234, not
// 803412.
INSTANTIATE_TEST_SUITE_P(
    DeviceControl, Wrapper,
    ::testing::Values(
        WrapperCase{"Reset", "FT_ResetDevice", Mid_ResetDevice, "FT_ResetDevice"},
        WrapperCase{"PurgeBothQueues", "FT_Purge", Mid_PurgeDevice, "FT_Purge 3"},
        WrapperCase{"UsbParametersInThenOut", "FT_SetUSBParameters",
                    [](FT_HANDLE h) { return Mid_SetUSBParameters(h, 4096, 8192); },
                    "FT_SetUSBParameters 4096 8192"},
        WrapperCase{"SpecialCharsInOrder", "FT_SetChars",
                    [](FT_HANDLE h) { return Mid_SetDeviceSpecialChar(h, 0x0D, 1, 0x0A, 0); },
                    "FT_SetChars 13 1 10 0"},
        WrapperCase{"TimeoutsReadThenWrite", "FT_SetTimeouts",
                    [](FT_HANDLE h) { return Mid_SetDeviceTimeOut(h, 100, 200); },
                    "FT_SetTimeouts 100 200"},
        WrapperCase{"Latency", "FT_SetLatencyTimer",
                    [](FT_HANDLE h) { return Mid_SetLatencyTimer(h, 16); },
                    "FT_SetLatencyTimer 16"},
        WrapperCase{"ResetMode", "FT_SetBitMode", Mid_ResetMPSSE, "FT_SetBitMode 0 0"},
        WrapperCase{"MpsseMode", "FT_SetBitMode", Mid_EnableMPSSEIn, "FT_SetBitMode 0 2"},
        WrapperCase{"LowPinsValueThenDirection", "FT_Write",
                    [](FT_HANDLE h) { return Mid_SetGPIOLow(h, 0x12, 0x34); }, "FT_Write 801234"},
        WrapperCase{"LoopbackOff", "FT_Write",
                    [](FT_HANDLE h) { return Mid_SetDeviceLoopbackState(h, 0); }, "FT_Write 85"},
        WrapperCase{"LoopbackOn", "FT_Write",
                    [](FT_HANDLE h) { return Mid_SetDeviceLoopbackState(h, 1); }, "FT_Write 84"},
        WrapperCase{"LoopbackAnyNonzeroIsOn", "FT_Write",
                    [](FT_HANDLE h) { return Mid_SetDeviceLoopbackState(h, 2); }, "FT_Write 84"},
        WrapperCase{"DeviceType", "FT_GetDeviceInfo",
                    [](FT_HANDLE h) {
                        uint32_t type = 0;
                        const FT_STATUS status = Mid_GetFtDeviceType(h, &type);
                        if (status == FT_OK) {
                            // The 6 is the type given to device() in the test body. It is checked
                            // on success only, because the second run is made to fail.
                            EXPECT_EQ(type, 6u);
                        }
                        return status;
                    },
                    "FT_GetDeviceInfo"}),
    CaseName());

}  // namespace
}  // namespace mid_test
