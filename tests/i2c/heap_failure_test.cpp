// Every heap allocation of every public function fails in turn: the call
// returns the status its table gives for that allocation, every block it
// obtained is given back, its outputs are left as that status says, and the
// channel works again at the next call. A public function that takes nothing
// from the heap is shown to take nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "i2c_fixture.h"
#include "infra.h"
#include "tavrel_i2c.h"

namespace i2c_test {
namespace {

// The channel (when the call needs one) and the out-parameters of one call,
// each filled with a pattern that shows whether the call wrote it.
struct Call {
    FT_HANDLE handle = nullptr;
    uint32_t count = UNTOUCHED;
    ChannelInfo record;
    FT_HANDLE opened = reinterpret_cast<FT_HANDLE>(uintptr_t{0x5A5A});
    ChannelConf conf{100000, 2, 0};
    uint8_t data[3] = {0x11, 0x22, 0x33};
    uint32_t transferred = UNTOUCHED;
    uint8_t levels = 0xEE;
    Call() { std::memset(&record, 0xAB, sizeof record); }
};

bool recordUntouched(const ChannelInfo& record) {
    ChannelInfo pattern;
    std::memset(&pattern, 0xAB, sizeof pattern);
    return std::memcmp(&record, &pattern, sizeof record) == 0;
}

enum class Needs { Nothing, OpenChannel, InitialisedChannel };

// What a call gives when one of its allocations fails.
struct Failure {
    const char* buffer;  // the buffer that allocation is for
    FT_STATUS status;
    // The outputs and the adapter afterwards.
    std::function<void(const Call&)> check;
};

struct PublicFunction {
    std::string name;
    Needs needs;
    std::function<FT_STATUS(Call&)> call;
    std::vector<Failure> allocations;  // in the order the call makes them
};

void PrintTo(const PublicFunction& f, std::ostream* os) {
    *os << f.name;
}

// Nothing reached the chip since the logs were cleared.
void expectNothingWritten() {
    EXPECT_TRUE(adapter::calls("FT_Write").empty()) << "a write went out";
}

const nlohmann::json& firstDevice(const nlohmann::json& state) {
    return state.at("devices").at(0);
}

const std::vector<PublicFunction>& publicFunctions() {
    static const std::vector<PublicFunction> functions = {
        {"GetNumChannels",
         Needs::Nothing,
         [](Call& c) { return I2C_GetNumChannels(&c.count); },
         {{"device list", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) { EXPECT_EQ(c.count, 0u); }}}},
        {"GetChannelInfo",
         Needs::Nothing,
         [](Call& c) { return I2C_GetChannelInfo(0, &c.record); },
         {{"device list", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) { EXPECT_TRUE(recordUntouched(c.record)); }}}},
        {"OpenChannel",
         Needs::Nothing,
         [](Call& c) { return I2C_OpenChannel(0, &c.opened); },
         {{"device list", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) {
               EXPECT_EQ(c.opened, reinterpret_cast<FT_HANDLE>(uintptr_t{0x5A5A}));
               EXPECT_FALSE(firstDevice(adapter::state()).at("open").get<bool>());
           }}}},
        // Part of the sequence has run: the engine is left in loopback, as
        // after any failure before the clock is set.
        {"InitChannel",
         Needs::OpenChannel,
         [](Call& c) { return I2C_InitChannel(c.handle, &c.conf); },
         {{"first drain's scratch", FT_INSUFFICIENT_RESOURCES,
           [](const Call&) { EXPECT_EQ(Infra_DbgLastStatus(), FT_INSUFFICIENT_RESOURCES); }},
          {"first echo exchange's scratch", FT_INSUFFICIENT_RESOURCES,
           [](const Call&) { EXPECT_EQ(Infra_DbgLastStatus(), FT_INSUFFICIENT_RESOURCES); }},
          {"second echo exchange's scratch", FT_INSUFFICIENT_RESOURCES,
           [](const Call&) { EXPECT_EQ(Infra_DbgLastStatus(), FT_INSUFFICIENT_RESOURCES); }},
          {"last drain's scratch", FT_INSUFFICIENT_RESOURCES,
           [](const Call&) { EXPECT_EQ(Infra_DbgLastStatus(), FT_INSUFFICIENT_RESOURCES); }}}},
        {"DeviceWriteFastBytes",
         Needs::InitialisedChannel,
         [](Call& c) {
             return I2C_DeviceWrite(c.handle, REGISTER_ADDRESS, 3, c.data, &c.transferred, 0x13);
         },
         {{"command stream", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) {
               EXPECT_EQ(c.transferred, UNTOUCHED);
               expectNothingWritten();
           }},
          // The write went out whole; its three acknowledges wait unread.
          {"acknowledge scratch", FT_OK,
           [](const Call& c) {
               EXPECT_EQ(c.transferred, 3u);
               const auto device = firstDevice(adapter::state());
               EXPECT_EQ(device.at("rx_queue"), "000000");
               EXPECT_EQ(
                   device.at("bus").at("devices").at(0).at("memory").get<std::string>().substr(
                       0x11 * 2, 4),
                   "2233");
           }}}},
        {"DeviceWriteFastBits",
         Needs::InitialisedChannel,
         [](Call& c) {
             return I2C_DeviceWrite(c.handle, REGISTER_ADDRESS, 20, c.data, &c.transferred, 0x23);
         },
         {{"command stream", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) {
               EXPECT_EQ(c.transferred, UNTOUCHED);
               expectNothingWritten();
           }}}},
        {"DeviceReadFast",
         Needs::InitialisedChannel,
         [](Call& c) {
             return I2C_DeviceRead(c.handle, REGISTER_ADDRESS, 3, c.data, &c.transferred, 0x13);
         },
         {{"command stream", FT_INSUFFICIENT_RESOURCES,
           [](const Call& c) {
               EXPECT_EQ(c.transferred, UNTOUCHED);
               EXPECT_EQ(c.data[0], 0x11);
               expectNothingWritten();
           }}}},
        // Byte by byte, the streams are built in fixed local buffers.
        {"DeviceWriteByteByByte",
         Needs::InitialisedChannel,
         [](Call& c) {
             return I2C_DeviceWrite(c.handle, REGISTER_ADDRESS, 3, c.data, &c.transferred, 0x03);
         },
         {}},
        {"DeviceReadByteByByte",
         Needs::InitialisedChannel,
         [](Call& c) {
             return I2C_DeviceRead(c.handle, REGISTER_ADDRESS, 3, c.data, &c.transferred, 0x0B);
         },
         {}},
        {"WriteGPIO",
         Needs::InitialisedChannel,
         [](Call& c) { return FT_WriteGPIO(c.handle, 0x01, 0x01); },
         {}},
        {"ReadGPIO",
         Needs::InitialisedChannel,
         [](Call& c) { return FT_ReadGPIO(c.handle, &c.levels); },
         {}},
        {"CloseChannel",
         Needs::OpenChannel,
         [](Call& c) {
             const FT_STATUS status = I2C_CloseChannel(c.handle);
             c.handle = nullptr;
             return status;
         },
         {}},
        {"InitAndCleanup",
         Needs::Nothing,
         [](Call&) {
             Init_libMPSSE();
             Cleanup_libMPSSE();
             return FT_STATUS{FT_OK};
         },
         {}},
    };
    return functions;
}

class HeapFailure : public ::testing::TestWithParam<PublicFunction> {
  protected:
    void TearDown() override {
        Infra_FailNthAllocation(0);
        if (call_.handle != nullptr) I2C_CloseChannel(call_.handle);
    }

    // A fresh adapter with the register device, the channel as the function
    // needs it, and empty logs.
    void prepare(Needs needs) {
        if (call_.handle != nullptr) I2C_CloseChannel(call_.handle);
        call_ = Call{};
        adapter::load(adapter::oneDevice(8, registerDevice()));
        if (needs != Needs::Nothing) {
            ASSERT_EQ(I2C_OpenChannel(0, &call_.handle), FT_OK);
        }
        if (needs == Needs::InitialisedChannel) {
            ChannelConf conf{100000, 2, 0};
            ASSERT_EQ(I2C_InitChannel(call_.handle, &conf), FT_OK);
        }
        adapter::clearLogs();
    }

    Call call_;
};

TEST_P(HeapFailure, EveryAllocationFailsInTurnWithItsStatusAndNothingKept) {
    const PublicFunction& f = GetParam();

    // Without a failure: the allocations the table names, all given back.
    ASSERT_NO_FATAL_FAILURE(prepare(f.needs));
    unsigned before = Infra_AllocationCount();
    const unsigned inUse = Infra_BlocksInUse();
    ASSERT_EQ(f.call(call_), FT_OK);
    ASSERT_EQ(Infra_AllocationCount() - before, f.allocations.size())
        << "allocations of a call without failure";
    EXPECT_EQ(Infra_BlocksInUse(), inUse);

    for (size_t n = 1; n <= f.allocations.size(); ++n) {
        const Failure& failure = f.allocations[n - 1];
        SCOPED_TRACE(testing::Message() << "allocation " << n << ": " << failure.buffer);
        ASSERT_NO_FATAL_FAILURE(prepare(f.needs));
        before = Infra_AllocationCount();
        Infra_FailNthAllocation(static_cast<unsigned>(n));
        const FT_STATUS status = f.call(call_);
        Infra_FailNthAllocation(0);
        EXPECT_EQ(status, failure.status);
        EXPECT_EQ(Infra_AllocationCount() - before,
                  failure.status == FT_OK ? f.allocations.size() : n)
            << "a failed allocation ends the call";
        EXPECT_EQ(Infra_BlocksInUse(), inUse) << "blocks kept after the call";
        failure.check(call_);

        // The next call, with the heap willing, works.
        if (f.needs == Needs::OpenChannel && call_.handle != nullptr) {
            EXPECT_EQ(f.call(call_), FT_OK) << "after the failure";
        } else if (f.needs == Needs::Nothing || f.needs == Needs::InitialisedChannel) {
            Call again = call_;
            again.opened = nullptr;
            EXPECT_EQ(f.call(again), FT_OK) << "after the failure";
            if (again.opened != nullptr) I2C_CloseChannel(again.opened);
        }
        EXPECT_EQ(Infra_BlocksInUse(), inUse);
    }
}

INSTANTIATE_TEST_SUITE_P(PublicFunctions, HeapFailure, ::testing::ValuesIn(publicFunctions()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace i2c_test
