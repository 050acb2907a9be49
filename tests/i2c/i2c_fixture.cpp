/*
 * Builds the hex command streams that tests compare with the adapter's log, and the JSON scenarios
 * that put a simulated chip, bus and faults in place. A test opens a channel through the fixture,
 * makes its calls, then reads back the logged writes, read sizes, bus state and status hook. Logs
 * and the hook count are rebased once set-up is done, so those checks cover only what the test
 * itself caused.
 */
#include "i2c_fixture.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "infra.h"

namespace i2c_test {

std::string repeatHex(const std::string& hex, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex;
    return out;
}

std::string byteHex(uint8_t value) {
    return adapter::hex({value});
}

// Each three-byte group sets pin levels, then directions; bit 0 is SCL and bit 1 SDA. SDA falls
// while SCL is high, then both go low: 30 + 60 + 3 = 93 bytes.
const std::string START = repeatHex("800313", 10) + repeatHex("800113", 20) + "800013";
// SCL rises while SDA is low, then SDA rises, which is the stop. The last group's direction 0x10
// releases both lines; the length is again 93 bytes.
const std::string STOP =
    repeatHex("800013", 10) + repeatHex("800113", 10) + repeatHex("800313", 10) + "800310";

// Clocks out eight bits (count byte 07 means 8), turns SDA into an input and reads one acknowledge
// bit. The closing 87 makes the chip send that reply at once.
std::string writeByte(uint8_t value) {
    return "800213"
           "1307" +
           byteHex(value) +
           "800011"
           "2200"
           "87";
}

std::string readByte(bool ack, bool threePhase) {
    // Appended piece by piece: GCC 12 at -O2 flags a chain of operator+ on
    // short strings with a false -Warray-bounds.
    std::string stream =
        "800011"
        "2207"
        "87"
        "800213";
    stream += threePhase ? "12" : "13";
    // Count byte 00 sends a single bit, the top one of the next byte: 00 pulls SDA low to
    // acknowledge, 80 leaves it high to refuse.
    stream += "00";
    stream += ack ? "00" : "80";
    return stream;
}

std::string eventByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string registerDevice(uint32_t address, const std::string& memoryHex) {
    nlohmann::json device = {{"kind", "register"}, {"address", address}};
    if (!memoryHex.empty()) device["data"] = memoryHex;
    // The explicit array keeps the bus a list even with its single device.
    return nlohmann::json::array({device}).dump();
}

Fault writeFails(unsigned nth) {
    return {"FT_Write", nth, WRITE_FAILURE};
}
Fault readFails(unsigned nth) {
    return {"FT_Read", nth, READ_FAILURE};
}
Fault writeTakes(unsigned nth, unsigned count) {
    return {"FT_Write", nth, FT_OK, count};
}
Fault readDelivers(unsigned nth, unsigned count) {
    return {"FT_Read", nth, FT_OK, count};
}

namespace {

// Calls of each entry point that opening and initialising a channel makes;
// fault positions are counted from there.
using CallCounts = std::map<std::string, unsigned>;

CallCounts countCalls() {
    CallCounts counts;
    for (const auto& call : adapter::calls())
        ++counts[call.at("call").get<std::string>()];
    return counts;
}

std::string scenario(const Chip& chip, const std::string& busJson, const std::vector<Fault>& faults,
                     const std::vector<Injection>& injections, const CallCounts& base) {
    // Starting from an explicit array makes an empty list dump as [] and not as null.
    nlohmann::json faultList = nlohmann::json::array();
    for (const auto& fault : faults) {
        // Positions count from the end of set-up: if that makes 12 writes, a fault with nth 1
        // lands on write 13. The lookup throws for a call that set-up did not make, so the first
        // run, with its empty counts, must pass no faults.
        nlohmann::json entry = {{"call", fault.call}, {"nth", base.at(fault.call) + fault.nth}};
        if (fault.status != FT_OK) {
            entry["status"] = fault.status;
        } else {
            // A fault with status FT_OK is a short transfer, so its count matters; with any other
            // status the count is ignored.
            entry[fault.call == "FT_Write" ? "take" : "deliver"] = fault.count;
        }
        faultList.push_back(entry);
    }
    nlohmann::json injectList = nlohmann::json::array();
    for (const auto& injection : injections) {
        injectList.push_back({{"before", "FT_Write"},
                              {"nth", base.at("FT_Write") + injection.beforeWrite},
                              {"device", 0},
                              {"data", injection.hex}});
    }
    std::string extra = R"("faults": )" + faultList.dump() + R"(, "inject": )" + injectList.dump();
    if (chip.checkTiming) extra += R"(, "check_timing": true)";
    return adapter::oneDevice(chip.type, busJson, extra);
}

// Opens and initialises channel 0 at the chip's rate and options.
void openAndInit(const Chip& chip, FT_HANDLE* handle) {
    ASSERT_EQ(I2C_OpenChannel(0, handle), FT_OK);
    ChannelConf conf{chip.rate, 2, chip.options};
    ASSERT_EQ(I2C_InitChannel(*handle, &conf), FT_OK);
    // The first checked transaction after an initialisation reads the lines
    // free in a round trip of its own; a quick write to nobody takes that
    // step here, so that the tests see transactions on a settled bus.
    if (chip.settled) {
        uint8_t none = 0;
        I2C_Message quick{ABSENT_ADDRESS, 0, 0, &none};
        // The result is not checked, as no device is expected to answer. These calls are part of
        // the set-up counts too.
        I2C_Transfer(*handle, &quick, 1, nullptr);
    }
}

}  // namespace

void ChannelTest::openChannel(const std::string& busJson, const std::vector<Fault>& faults,
                              const std::vector<Injection>& injections) {
    // A first run without faults shows how many calls the set-up makes.
    ASSERT_NO_FATAL_FAILURE(adapter::load(scenario(chip_, busJson, {}, {}, {})));
    ASSERT_NO_FATAL_FAILURE(openAndInit(chip_, &handle));
    const CallCounts base = countCalls();

    if (!faults.empty() || !injections.empty()) {
        ASSERT_NO_FATAL_FAILURE(adapter::load(scenario(chip_, busJson, faults, injections, base)));
        ASSERT_NO_FATAL_FAILURE(openAndInit(chip_, &handle));
        // Fault positions were computed from the first run, so a different number of calls here
        // would shift them onto the wrong call.
        ASSERT_EQ(countCalls(), base) << "the set-up made other calls than before";
    }
    adapter::clearLogs();
    hookBase_ = Infra_DbgStatusCount();
}

void ChannelTest::openChannelOn(const Chip& chip, const std::string& busJson,
                                const std::vector<Fault>& faults,
                                const std::vector<Injection>& injections) {
    // The chip is stored, so later plain openChannel calls in the same test use it as well.
    chip_ = chip;
    openChannel(busJson, faults, injections);
}

// No planned heap failure and no fault rule of the scenario outlives the test.
void ChannelTest::TearDown() {
    Infra_FailNthAllocation(0);
    if (handle != nullptr) I2C_CloseChannel(handle);
    adapter::reset();
}

std::vector<std::string> ChannelTest::writes() const {
    std::vector<std::string> out;
    for (const auto& bytes : adapter::writes())
        out.push_back(adapter::hex(bytes));
    return out;
}

std::vector<unsigned> ChannelTest::readSizes() const {
    std::vector<unsigned> out;
    // These are the sizes asked for, not delivered: a read of 3 that yields 1 still shows as 3.
    for (const auto& call : adapter::calls("FT_Read"))
        out.push_back(call.at("wanted"));
    return out;
}

unsigned ChannelTest::purges() const {
    return static_cast<unsigned>(adapter::calls("FT_Purge").size());
}

bool ChannelTest::stopSent() const {
    for (const auto& written : writes()) {
        // Only a write that is exactly the stop block counts; a stop at the end of a longer stream
        // is not found.
        if (written == STOP) return true;
    }
    return false;
}

void ChannelTest::expectBusFree() const {
    const auto events = adapter::busEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "stop");
    const auto bus = adapter::state()["devices"][0]["bus"];
    EXPECT_EQ(bus["sda"], 1);
    EXPECT_EQ(bus["scl"], 1);
}

void ChannelTest::expectHookSaw(FT_STATUS expected) const {
    // Counts only the hook calls made since openChannel finished. FT_OK here means the hook was
    // not called at all; for a failure, the last status seen must match, and earlier ones are not
    // compared.
    const unsigned calls = Infra_DbgStatusCount() - hookBase_;
    if (expected == FT_OK) {
        EXPECT_EQ(calls, 0u) << "the hook saw " << Infra_DbgLastStatus();
    } else {
        EXPECT_GT(calls, 0u) << "the hook saw nothing";
        EXPECT_EQ(Infra_DbgLastStatus(), expected);
    }
}

}  // namespace i2c_test
