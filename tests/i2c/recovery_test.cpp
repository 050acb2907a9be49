// What a failed checked transaction leaves: nothing of the next transaction
// reaches a device as data, whatever point a write was cut at; no answer is
// taken for another transaction's; every failure, in any round, frees the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_fixture.h"

namespace i2c_test {
namespace {

constexpr uint32_t DEVICE = 0x50;
constexpr size_t MEMORY_SIZE = 256;

adapter::Bytes initialMemory() {
    adapter::Bytes memory(MEMORY_SIZE);
    for (size_t i = 0; i < MEMORY_SIZE; ++i)
        memory[i] = static_cast<uint8_t>(i * 7 + 3);
    return memory;
}

std::string busWith(const std::string& kind) {
    const std::string extra = kind == "eeprom" ? R"(, "write_cycle_ms": 0)" : "";
    return R"([{"kind": ")" + kind + R"(", "address": 80, "size": 256, "data": ")" +
           adapter::hex(initialMemory()) + "\"" + extra + "}]";
}

// The memory of the channel's one device, as the adapter holds it.
adapter::Bytes deviceMemory() {
    const auto devices = adapter::state()["devices"][0]["bus"]["devices"];
    return adapter::unhex(devices[0]["memory"].get<std::string>());
}

// The adapter's warnings, less those that a transaction interrupted on purpose
// causes: a start or stop inside a byte, a start after an acknowledged read.
std::vector<std::string> unexpectedWarnings() {
    std::vector<std::string> out;
    for (const std::string& warning : adapter::warnings()) {
        if (warning.find("condition inside a byte") != std::string::npos) continue;
        if (warning.find("acknowledged the last byte read") != std::string::npos) continue;
        out.push_back(warning);
    }
    return out;
}

class Recovery : public ChannelTest {
  protected:
    static constexpr Chip CHIP = {8, 0, 1000000, false};

    FT_STATUS write(uint8_t reg, adapter::Bytes data, uint32_t* completed = nullptr) {
        data.insert(data.begin(), reg);
        I2C_Message message{DEVICE, 0, static_cast<uint32_t>(data.size()), data.data()};
        return I2C_Transfer(handle, &message, 1, completed);
    }

    FT_STATUS read(uint8_t reg, adapter::Bytes& data, uint32_t* completed = nullptr) {
        uint8_t pointer = reg;
        I2C_Message messages[] = {
            {DEVICE, 0, 1, &pointer},
            {DEVICE, I2C_MSG_READ, static_cast<uint32_t>(data.size()), data.data()}};
        return I2C_Transfer(handle, messages, 2, completed);
    }

    void initialiseAgain() {
        ChannelConf conf{CHIP.rate, 2, CHIP.options};
        ASSERT_EQ(I2C_InitChannel(handle, &conf), FT_OK);
    }
};

// The transaction under test, cut at every byte of its one USB write.
struct SweepCase {
    const char* name;
    const char* device;
    bool isRead;
    bool initialiseAgain;
};

class CutWrites : public Recovery, public ::testing::WithParamInterface<SweepCase> {};

constexpr uint8_t WRITTEN_REGISTER = 0x20;
const adapter::Bytes WRITTEN = {0x5A, 0xC3};
constexpr uint8_t READ_REGISTER = 0x10;
constexpr uint8_t CHECK_REGISTER = 0x40;
const adapter::Bytes CHECK_DATA = {0x11, 0x22, 0x33};

TEST_P(CutWrites, NothingButTheAskedBytesReachesTheDeviceAndTheNextTransactionWorks) {
    const SweepCase& c = GetParam();
    const auto underTest = [&](uint32_t* completed) {
        adapter::Bytes data(2, 0xEE);
        return c.isRead ? read(READ_REGISTER, data, completed)
                        : write(WRITTEN_REGISTER, WRITTEN, completed);
    };

    // The length of the transaction's write, from a run without faults.
    openChannelOn(CHIP, busWith(c.device));
    ASSERT_EQ(underTest(nullptr), FT_OK);
    const auto whole = adapter::writes();
    ASSERT_EQ(whole.size(), 1u);
    const unsigned length = static_cast<unsigned>(whole[0].size());

    // Every cut point, each at the n-th write of that length (no other write
    // of the test has it: the check transaction writes more bytes).
    // (Re-initialising costs the set-up's waits: every sixth cut point then.)
    const unsigned step = c.initialiseAgain ? 6 : 1;
    std::vector<unsigned> cuts;
    std::string rules = "[";
    for (unsigned taken = 0; taken < length; taken += step) {
        rules += std::string(cuts.empty() ? "" : ",") + R"({"call": "FT_Write", "count": )" +
                 std::to_string(length) + R"(, "nth": )" + std::to_string(cuts.size() + 1) +
                 R"(, "take": )" + std::to_string(taken) + "}";
        cuts.push_back(taken);
    }
    rules += "]";
    I2C_CloseChannel(handle);
    handle = nullptr;
    adapter::load(adapter::oneDevice(CHIP.type, busWith(c.device), R"("faults": )" + rules));
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_NO_FATAL_FAILURE(initialiseAgain());

    adapter::Bytes expected = initialMemory();
    for (const unsigned taken : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(taken) + " of " + std::to_string(length) +
                     " bytes");
        adapter::clearLogs();
        uint32_t completed = UNTOUCHED;
        EXPECT_NE(underTest(&completed), FT_OK);
        EXPECT_EQ(completed, 0u) << "no message went out whole";
        if (c.initialiseAgain) {
            ASSERT_NO_FATAL_FAILURE(initialiseAgain());
        }

        EXPECT_EQ(write(CHECK_REGISTER, CHECK_DATA), FT_OK);
        adapter::Bytes back(CHECK_DATA.size(), 0);
        EXPECT_EQ(read(CHECK_REGISTER, back), FT_OK);
        EXPECT_EQ(adapter::hex(back), adapter::hex(CHECK_DATA));

        // The device's memory: what was there, the check's bytes, and what a
        // cut write may have stored of its own bytes at their own places.
        const adapter::Bytes memory = deviceMemory();
        ASSERT_EQ(memory.size(), MEMORY_SIZE);
        for (size_t i = 0; i < CHECK_DATA.size(); ++i)
            expected[CHECK_REGISTER + i] = CHECK_DATA[i];
        for (size_t at = 0; at < MEMORY_SIZE; ++at) {
            const bool own = !c.isRead && at >= WRITTEN_REGISTER &&
                             at < WRITTEN_REGISTER + WRITTEN.size() &&
                             memory[at] == WRITTEN[at - WRITTEN_REGISTER];
            if (own) expected[at] = memory[at];
            EXPECT_EQ(memory[at], expected[at]) << "memory byte " << at;
        }
        EXPECT_EQ(unexpectedWarnings(), std::vector<std::string>{});
        if (::testing::Test::HasFailure()) break;
    }
}

const SweepCase SWEEP_CASES[] = {
    {"RegisterWrite", "register", false, false},
    {"RegisterRead", "register", true, false},
    {"EepromWrite", "eeprom", false, false},
    {"EepromRead", "eeprom", true, false},
    {"RegisterWriteInitialisedAgain", "register", false, true},
    {"RegisterReadInitialisedAgain", "register", true, true},
    {"EepromWriteInitialisedAgain", "eeprom", false, true},
    {"EepromReadInitialisedAgain", "eeprom", true, true},
};

INSTANTIATE_TEST_SUITE_P(Sweep, CutWrites, ::testing::ValuesIn(SWEEP_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A reply that looks whole, left in the receive queue before a transaction
// (here a copy of the previous transaction's), is never taken for its answers.
TEST_F(Recovery, AStaleWholeReplyIsNotTakenForTheTransactionsOwn) {
    openChannelOn(CHIP, busWith("register"));
    adapter::Bytes data(4, 0);
    adapter::Bytes previousReply;
    for (uint8_t round = 0; round < 5; ++round) {
        const adapter::Bytes fresh = {round, static_cast<uint8_t>(round + 1), 0xA5, 0x5A};
        ASSERT_EQ(write(READ_REGISTER, fresh), FT_OK);
        // The whole reply of the previous read, queued again before this one.
        if (!previousReply.empty()) adapter::injectRx(0, previousReply);
        adapter::clearLogs();
        EXPECT_EQ(read(READ_REGISTER, data), FT_OK);
        EXPECT_EQ(adapter::hex(data), adapter::hex(fresh));
        const auto reads = adapter::calls("FT_Read");
        ASSERT_EQ(reads.size(), 1u);
        previousReply = adapter::unhex(reads[0].at("data").get<std::string>());
    }
    EXPECT_EQ(unexpectedWarnings(), std::vector<std::string>{});
}

// A read so long that it takes several round trips, failing in any of them:
// the bus is free afterwards and the next transaction works.
TEST_F(Recovery, ALongReadThatFailsInAnyRoundFreesTheBus) {
    constexpr uint32_t LENGTH = 12000;  // three round trips at 1 MHz
    openChannelOn(CHIP, busWith("register"));
    adapter::Bytes data(LENGTH, 0);
    ASSERT_EQ(read(0, data), FT_OK);
    const unsigned rounds = static_cast<unsigned>(adapter::writes().size());
    ASSERT_GE(rounds, 3u) << "the read takes several round trips";

    for (unsigned round = 2; round <= rounds; ++round) {
        const std::vector<std::pair<const char*, Fault>> faults = {
            {"write fails", writeFails(round)},
            {"write cut short", writeTakes(round, 100)},
            {"read fails", readFails(round)},
            {"read comes short", readDelivers(round, 5)},
        };
        for (const auto& [name, fault] : faults) {
            SCOPED_TRACE(std::string(name) + " in round " + std::to_string(round));
            openChannelOn(CHIP, busWith("register"), {fault});
            uint32_t completed = UNTOUCHED;
            EXPECT_NE(read(0, data, &completed), FT_OK);
            EXPECT_EQ(completed, 1u) << "the pointer write went out whole, the read did not";
            expectBusFree();

            adapter::Bytes back(3, 0);
            EXPECT_EQ(read(CHECK_REGISTER, back), FT_OK);
            const adapter::Bytes memory = initialMemory();
            EXPECT_EQ(adapter::hex(back),
                      adapter::hex(adapter::Bytes(memory.begin() + CHECK_REGISTER,
                                                  memory.begin() + CHECK_REGISTER + 3)));
            EXPECT_EQ(unexpectedWarnings(), std::vector<std::string>{});
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace i2c_test
