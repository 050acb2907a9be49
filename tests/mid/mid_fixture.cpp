/*
 * Supplies the scenarios, call-log checks and engine snapshots that the channel tests share.
 * Scenario text is assembled as JSON and loaded through the adapter before a channel is opened;
 * the log and state the adapter then returns are reduced to one-line summaries or to a plain
 * struct that tests can compare. The sequence checks take a log and a start position and return
 * the position after the calls they matched, so they can be chained. A mismatch is recorded as a
 * test failure and moves the position to the end of the log.
 */
#include "mid_fixture.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "infra.h"

namespace mid_test {
namespace {

// Upper limit of one drain read: 5000 waiting bytes must show up as reads of 4096 and then 904.
constexpr uint32_t kScratchSize = 4096;
// Polls are counted from 1, so an echo found in poll 4097 itself still passes.
constexpr uint32_t kPollBudget = 4097;
// Counts as an echo only when the probed opcode is the very next byte.
constexpr uint8_t kEchoMarker = 0xFA;

// The arguments of each entry point that a summary shows, in call order.
const std::map<std::string, std::vector<std::string>>& summaryArguments() {
    // Tests compare whole summary lines, so changing the order or the set of names here changes
    // the strings they must expect. An entry point without a row is shown by its name alone.
    static const std::map<std::string, std::vector<std::string>> arguments = {
        {"FT_CreateDeviceInfoList", {"count"}},
        {"FT_GetDeviceInfoList", {"count"}},
        {"FT_Open", {"index"}},
        {"FT_Purge", {"mask"}},
        {"FT_SetUSBParameters", {"in", "out"}},
        {"FT_SetChars", {"event", "event_enable", "error", "error_enable"}},
        {"FT_SetTimeouts", {"read", "write"}},
        {"FT_SetLatencyTimer", {"ms"}},
        {"FT_SetBitMode", {"mask", "mode"}},
        {"FT_GetQueueStatus", {"waiting"}},
        {"FT_Read", {"wanted", "data"}},
        {"FT_Write", {"data"}},
    };
    return arguments;
}

// Strings are taken unquoted, because dump() would put JSON quotes around them.
std::string text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Walks the log for the checks below; reports a missing or unexpected call once.
class LogWalker {
  public:
    // Keeps a reference to the log, and the calls handed out point into it, so the log must
    // outlive the walker.
    LogWalker(const std::vector<Json>& log, size_t pos) : log_(log), pos_(pos) {}

    // The next call when it is of `entryPoint`; null (and a failure) otherwise.
    const Json* expect(const std::string& entryPoint, const std::string& what) {
        if (failed_) return nullptr;
        if (pos_ >= log_.size()) {
            fail("log ends where " + what + " (" + entryPoint + ") was due");
            return nullptr;
        }
        const Json& call = log_[pos_];
        if (call.at("call") != entryPoint) {
            fail("call " + std::to_string(pos_) + " is \"" + summary(call) + "\" where " + what +
                 " (" + entryPoint + ") was due");
            return nullptr;
        }
        // A logged call without a status counts as successful.
        if (call.value("status", 0u) != FT_OK) {
            fail("call " + std::to_string(pos_) + " failed: " + summary(call));
            return nullptr;
        }
        // Only a matching, successful call is consumed.
        ++pos_;
        return &call;
    }

    void fail(const std::string& message) {
        if (!failed_) ADD_FAILURE() << message;
        failed_ = true;
    }

    bool failed() const { return failed_; }
    // After a failure this is the log's end, so a following check can't match calls from the
    // middle of a sequence that already went wrong.
    size_t pos() const { return failed_ ? log_.size() : pos_; }

  private:
    const std::vector<Json>& log_;
    size_t pos_;
    bool failed_ = false;
};

}  // namespace

// extraFields holds raw JSON members without braces, such as "echo": false, and goes in after a
// comma. The serial joins type and location: type 8 at location 1 gives VA81.
std::string device(uint32_t type, uint32_t locId, const std::string& extraFields) {
    std::ostringstream s;
    // Type 4 is a full-speed chip; the others are high-speed.
    s << R"({"type": )" << type << R"(, "locid": )" << locId << R"(, "flags": )"
      << (type == 4 ? 0 : 2) << R"(, "id": 264, "serial": "VA)" << type << locId
      << R"(", "description": "Virtual channel", "bus": [])" << (extraFields.empty() ? "" : ", ")
      << extraFields << "}";
    return s.str();
}

std::string scenario(const std::vector<std::string>& devices, const std::string& extraFields) {
    std::string list;
    for (const auto& one : devices)
        list += (list.empty() ? "" : ", ") + one;
    return R"({"devices": [)" + list + "]" + (extraFields.empty() ? "" : ", " + extraFields) + "}";
}

// An absent or null argument is left out without a placeholder. A failed call gets its status at
// the end, as in "FT_Write aa !4".
std::string summary(const Json& call) {
    const std::string name = call.at("call");
    std::string line = name;
    const auto arguments = summaryArguments().find(name);
    if (arguments != summaryArguments().end()) {
        for (const auto& argument : arguments->second) {
            if (call.contains(argument) && !call.at(argument).is_null()) {
                line += " " + text(call.at(argument));
            }
        }
    }
    const uint32_t status = call.value("status", 0u);
    if (status != FT_OK) line += " !" + std::to_string(status);
    return line;
}

std::vector<std::string> summaries(const std::vector<Json>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(summary(call));
    return out;
}

Engine engine(unsigned device) {
    // The references below point into this copy, so it has to stay a named local.
    const Json all = adapter::state();
    const Json& channel = all.at("devices").at(device);
    const Json& mpsse = channel.at("engine");
    Engine out;
    out.mpsse = mpsse.at("active");
    out.loopback = mpsse.at("loopback");
    out.divisor = mpsse.at("divisor");
    // Null on a chip without the divide-by-5 switch.
    out.divideBy5 = mpsse.at("divide_by_5").is_boolean() && mpsse.at("divide_by_5").get<bool>();
    out.threePhase = mpsse.at("three_phase");
    out.lowValue = mpsse.at("low").at("value");
    out.lowDirection = mpsse.at("low").at("direction");
    out.highValue = mpsse.at("high").at("value");
    out.highDirection = mpsse.at("high").at("direction");
    // Replies still in the chip count as well as those in the host's queue.
    out.queued = static_cast<uint32_t>((channel.at("rx_queue").get<std::string>().size() +
                                        channel.at("chip_buffer").get<std::string>().size()) /
                                       2);
    return out;
}

// Expects one queue query, then reads until the reported count is used up; a count of zero means
// no read at all.
size_t expectDrain(const std::vector<Json>& log, size_t pos) {
    LogWalker walk(log, pos);
    const Json* query = walk.expect("FT_GetQueueStatus", "the drain's queue query");
    if (query == nullptr) return walk.pos();
    uint32_t remaining = query->at("waiting");
    while (remaining > 0) {
        const Json* read = walk.expect("FT_Read", "a drain read");
        if (read == nullptr) break;
        const uint32_t wanted = read->at("wanted");
        if (wanted != std::min(remaining, kScratchSize)) {
            walk.fail("drain read of " + std::to_string(wanted) + " bytes with " +
                      std::to_string(remaining) + " still to drain");
            break;
        }
        // A short read ends the drain; the library counts at most what it asked for.
        const uint32_t got = std::min(read->at("got").get<uint32_t>(), wanted);
        if (got < wanted) break;
        remaining -= got;
    }
    return walk.pos();
}

// With resend 1 the opcode is written before every poll's query; with 0 it is written once, ahead
// of the polls.
size_t expectExchange(const std::vector<Json>& log, size_t pos, uint8_t opcode, uint8_t resend) {
    LogWalker walk(log, pos);
    const std::string opcodeHex = adapter::hex({opcode});
    auto expectOpcodeWrite = [&](const char* what) {
        const Json* write = walk.expect("FT_Write", what);
        if (write != nullptr && write->at("data") != opcodeHex) {
            walk.fail(std::string(what) + " wrote " + text(write->at("data")));
        }
    };

    if (resend == 0) expectOpcodeWrite("the single probe write");
    // Declared outside the loop, so a marker ending one read still pairs with an opcode that
    // starts the next.
    bool marker = false;
    for (uint32_t poll = 1; poll <= kPollBudget && !walk.failed(); ++poll) {
        if (resend == 1) expectOpcodeWrite("the probe write of a poll");
        const Json* query = walk.expect("FT_GetQueueStatus", "a poll's queue query");
        if (query == nullptr) break;
        const uint32_t waiting = query->at("waiting");
        // An empty queue uses up a poll and must not be followed by a read.
        if (waiting == 0) continue;
        const Json* read = walk.expect("FT_Read", "a poll's read");
        if (read == nullptr) break;
        if (read->at("wanted") != waiting) {
            walk.fail("poll read asked for " + text(read->at("wanted")) + " bytes, " +
                      std::to_string(waiting) + " were waiting");
            break;
        }
        for (uint8_t byte : adapter::unhex(read->at("data"))) {
            // A repeated marker keeps the match alive: FA FA AA is an echo of AA, while FA 00 AA
            // is not.
            if (byte == kEchoMarker) {
                marker = true;
            } else if (marker && byte == opcode) {
                // The position is already past this read, so any bytes after the echo are ignored.
                return walk.pos();
            } else {
                marker = false;
            }
        }
    }
    // If an earlier check ended the loop, its message stands and this one is dropped.
    walk.fail("no echo of 0x" + opcodeHex + " within the exchange");
    return walk.pos();
}

// The first probe is resent at each poll, the second is sent once.
size_t expectSync(const std::vector<Json>& log, size_t pos) {
    pos = expectDrain(log, pos);
    pos = expectExchange(log, pos, 0xAA, 1);
    return expectExchange(log, pos, 0xAB, 0);
}

// No planned heap failure and no fault rule of the scenario outlives the test.
void ChannelTest::TearDown() {
    Infra_FailNthAllocation(0);
    adapter::reset();
}

// The scenario must be loaded before the open, which takes device 0. Clearing the logs last makes
// the test's own first call the first entry.
void ChannelTest::openChannel(const std::string& scenarioJson) {
    adapter::load(scenarioJson);
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_NE(handle, nullptr);
    adapter::clearLogs();
}

}  // namespace mid_test
