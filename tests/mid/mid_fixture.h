// Helpers shared by the channel-layer tests: scenarios, an opened channel,
// short forms of the adapter's call log, and the checks of the receive-queue
// drain and the bad-command echo exchange as they appear in that log.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter_control.h"
#include "tavrel_i2c.h"

namespace mid_test {

using adapter::Bytes;
using Json = nlohmann::json;

// One device of a scenario's list.
std::string device(uint32_t type, uint32_t locId, const std::string& extraFields = "");

// A scenario with these devices, in list order, and optional top-level fields
// ("faults", "inject").
std::string scenario(const std::vector<std::string>& devices, const std::string& extraFields = "");

// One call of the log as a short line: the entry point, the arguments that
// matter in their order, and "!status" when the call failed. Examples:
// "FT_SetBitMode 0 2", "FT_Write 868f01", "FT_GetQueueStatus 2", "FT_Read 2 faaa".
std::string summary(const Json& call);
std::vector<std::string> summaries(const std::vector<Json>& calls);

// The adapter's engine of device `device`, in the terms the tests use.
struct Engine {
    bool mpsse = false;
    bool loopback = false;
    uint32_t divisor = 0;
    bool divideBy5 = false;
    bool threePhase = false;
    uint8_t lowValue = 0;
    uint8_t lowDirection = 0;
    uint8_t highValue = 0;
    uint8_t highDirection = 0;
    uint32_t queued = 0;  // bytes waiting in the receive queue
};
Engine engine(unsigned device = 0);

// Checks the calls of one drain from log[pos]: one queue query, then reads of
// at most 4096 bytes each until what the query reported has been delivered or
// a read delivered fewer bytes than it asked for.
// Returns the position after the drain.
size_t expectDrain(const std::vector<Json>& log, size_t pos);

// Checks the calls of one echo exchange for `opcode` from log[pos]: with
// resend 0 the opcode is written once before the polls, with 1 at the start of
// every poll, with any other value never; each poll queries the queue and reads
// exactly the count reported; the exchange ends with the read that delivers
// 0xFA followed by the opcode. Returns the position after the exchange.
size_t expectExchange(const std::vector<Json>& log, size_t pos, uint8_t opcode, uint8_t resend);

// Checks the synchronisation: a drain, the exchange for 0xAA with resend 1,
// the exchange for 0xAB with resend 0.
size_t expectSync(const std::vector<Json>& log, size_t pos);

// Names a parameterised case after the `name` field of its parameter.
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

// A test that owns one opened channel on a scenario of its own.
class ChannelTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Loads the scenario, opens I2C channel 0 and clears the logs.
    void openChannel(const std::string& scenarioJson);

    // The tool's settings: clockRate 10000, latency 2, options 0.
    ChannelConf toolConf() const { return ChannelConf{10000, 2, 0}; }

    FT_HANDLE handle = nullptr;
};

}  // namespace mid_test
