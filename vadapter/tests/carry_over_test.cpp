// What a chip and its bus keep between two processes (VD2XX_STATE): a
// register device cut off inside a write is still there, holding its
// acknowledge, when the next process opens the channel; an engine's waiting
// command is completed by the next process's first bytes unless that process
// resets the engine. Each process is a run of vd2xx_carry_probe.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "hex.h"
#include "observer_text.h"
#include "probe_command.h"

namespace vt {
namespace {

// What one probe process saw: the state before and after its writes, the
// replies, and the warnings of its transcript.
struct ProbeRun {
    Json before, after;
    std::string replies;
    std::vector<std::string> warnings;
};

class CarryOver : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        scenarioPath_ = temporaryPath("scenario.json");
        std::ofstream(scenarioPath_)
            << oneDevice(8, "[" + registerAt(0x50, R"("data": "00 11 22")") + "]");
        setEnvironment("VD2XX_SCENARIO", scenarioPath_.c_str());
        std::filesystem::remove(statePath_);
    }
    void TearDown() override {
        for (const auto& path : {scenarioPath_, statePath_, outputPath_, transcriptPath_})
            std::filesystem::remove(path);
        AdapterTest::TearDown();
    }

    void keepState(bool keep) {
        setEnvironment("VD2XX_STATE", keep ? statePath_.c_str() : nullptr);
    }

    // One process; its arguments as vd2xx_carry_probe takes them.
    ProbeRun probe(const std::vector<std::string>& arguments) {
        std::string line;
        for (const auto& argument : arguments)
            line += " " + argument;
        setEnvironment("VD2XX_TRANSCRIPT", transcriptPath_.c_str());
        const int status = std::system(
            helperCommand("vd2xx_carry_probe", VD2XX_CARRY_PROBE_PATH, line, outputPath_).c_str());
        setEnvironment("VD2XX_TRANSCRIPT", nullptr);
        EXPECT_EQ(status, 0) << line;
        const auto output = observer_text::lines(observer_text::fileText(outputPath_));
        if (output.size() != 3) {
            ADD_FAILURE() << "the probe printed " << output.size() << " lines";
            return {};
        }
        std::vector<std::string> found;
        for (const auto& warning : observer_text::warnings(
                 observer_text::events(observer_text::fileText(transcriptPath_))))
            found.push_back(warning);
        return {Json::parse(output[0]), Json::parse(output[2]), output[1], found};
    }

    std::string scenarioPath_;
    std::string statePath_ = temporaryPath("state.json");
    std::string outputPath_ = temporaryPath("probe.txt");
    std::string transcriptPath_ = temporaryPath("transcript.txt");
};

std::string hex(const Bytes& bytes) {
    return vd2xx::toHex(bytes);
}

const Json& channel(const Json& state) {
    return state.at("devices").at(0);
}
const Json& registerDevice(const Json& state) {
    return channel(state).at("bus").at("devices").at(0);
}

// The first process writes 0x5A to register 0x10 and is cut off after the
// data byte's eight clocks, before the clock of its acknowledge: the device
// has stored the byte and pulls SDA low for its acknowledge.
TEST_F(CarryOver, ADeviceCutInsideAWriteIsStillThereInTheNextProcess) {
    const Bytes cut = toolClockAndIdle() + startCondition() + byteOut(0xA0) + byteOut(0x10) +
                      pins(0x02, 0x13) + Bytes{0x13, 0x07, 0x5A} + pins(0x00, 0x11);
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "with VD2XX_STATE" : "without VD2XX_STATE");
        keepState(keep);
        const ProbeRun first = probe({"mpsse", hex(cut)});
        EXPECT_EQ(first.replies, "0000") << "the address and the register byte acknowledged";
        EXPECT_EQ(first.warnings, std::vector<std::string>{});
        EXPECT_EQ(registerDevice(first.after).at("transaction").at("state"), "write_ack");

        // The second process sees the chip and the bus before it writes a byte.
        const ProbeRun second = probe({hex(Bytes{0x22, 0x00, 0x87} + stopCondition())});
        const Json& engine = channel(second.before).at("engine");
        const Json& bus = channel(second.before).at("bus");
        const Json& device = registerDevice(second.before);
        EXPECT_EQ(engine.at("active"), keep);
        EXPECT_EQ(engine.at("low").at("direction"), keep ? 0x11 : 0);
        EXPECT_EQ(engine.at("divisor"), keep ? 399 : 0);
        EXPECT_EQ(bus.at("chip_drives").at("sda"), "released");
        EXPECT_EQ(bus.at("chip_drives").at("scl"), keep ? "low" : "released");
        EXPECT_EQ(bus.at("sda"), keep ? 0 : 1) << "the device still holds its acknowledge";
        EXPECT_EQ(device.at("transaction").at("state"), keep ? "write_ack" : "idle");
        EXPECT_EQ(device.at("transaction").at("pulls_sda"), keep);
        EXPECT_EQ(device.at("memory").get<std::string>().substr(0x10 * 2, 2), keep ? "5a" : "00");
        EXPECT_EQ(device.at("pointer"), keep ? 0x11 : 0);
        // Its acknowledge clock reads the device's acknowledge, then the stop
        // frees the bus.
        if (keep) {
            EXPECT_EQ(second.replies, "00");
            EXPECT_EQ(registerDevice(second.after).at("transaction").at("state"), "idle");
            EXPECT_EQ(channel(second.after).at("bus").at("sda"), 1);
            EXPECT_EQ(second.warnings, std::vector<std::string>{});
        }
        std::filesystem::remove(statePath_);
    }
}

// A device reset in the next process ends the engine's part, not the
// device's: released, SCL rises and SDA stays low under the device's
// acknowledge.
TEST_F(CarryOver, AResetOfTheChipLeavesTheDeviceHoldingSda) {
    keepState(true);
    probe({"mpsse", hex(toolClockAndIdle() + startCondition() + byteOut(0xA0) + pins(0x02, 0x13) +
                        Bytes{0x13, 0x07, 0x10} + pins(0x00, 0x11))});
    const ProbeRun second = probe({"reset"});
    EXPECT_EQ(channel(second.after).at("engine").at("active"), false);
    EXPECT_EQ(channel(second.after).at("bus").at("scl"), 1);
    EXPECT_EQ(channel(second.after).at("bus").at("sda"), 0);
    EXPECT_EQ(registerDevice(second.after).at("transaction").at("pulls_sda"), true);
    EXPECT_EQ(second.warnings, std::vector<std::string>{});
}

// The first process leaves the divisor command waiting for its high byte.
TEST_F(CarryOver, AWaitingCommandIsCompletedByTheNextProcessUnlessItResets) {
    struct Case {
        const char* name;
        std::vector<std::string> second;
        const char* replies;
        unsigned divisor;
    };
    const Case cases[] = {
        {"no reset: 00 is the divisor's high byte", {"00AA87"}, "faaa", 0x0001},
        {"reset, MPSSE again: 00 is an opcode", {"reset", "mpsse", "00AA87"}, "fa00faaa", 0},
    };
    keepState(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe({"mpsse", "8601"});
        const ProbeRun second = probe(c.second);
        EXPECT_EQ(channel(second.before).at("engine").at("pending"), "8601");
        EXPECT_EQ(second.replies, c.replies);
        EXPECT_EQ(channel(second.after).at("engine").at("pending"), "");
        EXPECT_EQ(channel(second.after).at("engine").at("divisor"), c.divisor);
        EXPECT_EQ(second.warnings, std::vector<std::string>{});
    }
}

// Adaptive clocking and a wait that has stopped the engine stay with the
// chip; a state file of an earlier version, without them, gives an engine
// that clocks freely.
TEST_F(CarryOver, AdaptiveClockingAndAStoppedEngineStayWithTheChip) {
    keepState(true);
    const ProbeRun first = probe({"mpsse", hex({0x96, 0x89, 0x81, 0x87})});
    EXPECT_EQ(first.replies, "") << "0x89 on an input pin 5 stops the engine";
    const ProbeRun second = probe({hex({0x81, 0x87})});
    EXPECT_EQ(channel(second.before).at("engine").at("adaptive"), true);
    EXPECT_EQ(channel(second.before).at("engine").at("waiting"), "pin 5 low");
    EXPECT_EQ(second.replies, "") << "still stopped";
    EXPECT_EQ(second.warnings, std::vector<std::string>{});

    Json saved = Json::parse(observer_text::fileText(statePath_));
    for (auto& item : saved.at("channels").items()) {
        item.value().erase("adaptive");
        item.value().erase("waiting");
    }
    std::ofstream(statePath_) << saved.dump();
    const ProbeRun third = probe({hex({0x81, 0x87})});
    EXPECT_EQ(channel(third.before).at("engine").at("adaptive"), false);
    EXPECT_TRUE(channel(third.before).at("engine").at("waiting").is_null());
    EXPECT_EQ(third.replies.size(), 6u)
        << "its pin read, and those that waited behind the stop in the first two processes";
}

}  // namespace
}  // namespace vt
