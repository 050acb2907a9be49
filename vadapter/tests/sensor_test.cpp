// The command-mode sensor: its power pin, its command window on the modeled
// clock, the address change that takes effect at the next power-up (also in
// a second process through VD2XX_STATE), its misbehaviours, and the host's
// own time, which counts on the modeled clock only where a scenario asks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"
#include "observer_text.h"
#include "probe_command.h"

namespace vt {
namespace {

using vd2xx::Handle;

// Shifts value out as eight bits (a length byte of 0x07 means 8), then takes SDA out of the
// direction mask (0x13 becomes 0x11) so the device can drive the acknowledge, which 0x22 0x00
// samples as one bit. Each call therefore queues one reply byte that the caller must read.
Bytes fastByteOut(uint8_t value) {
    return pins(0x02, 0x13) + Bytes{0x13, 0x07, value} + pins(0x00, 0x11) + Bytes{0x22, 0x00};
}

class Sensor : public AdapterTest {
  protected:
    // The text in more is JSON members added to the sensor's entry, such as "window_ms": 30; when
    // empty, the sensor keeps its defaults.
    void useSensor(const std::string& more = "") {
        load(oneDevice(8, "[" + sensorAt(0x28, more) + "]"));
        handle_ = openI2c();
    }

    void powerOff() { write(handle_, upperPins(0x00, 0x01)); }
    void powerOn() { write(handle_, upperPins(0x01, 0x01)); }
    void powerCycle() {
        powerOff();
        powerOn();
    }

    // The tool's command write: one stream with start, address, three bytes
    // and stop; its five acknowledges are read and dropped.
    void command(uint8_t address, uint8_t command, uint8_t data1, uint8_t data2) {
        // Address 0x28 goes out as 0x50, the low bit 0 marking a write. Four bytes are sent, so
        // four acknowledge replies are read below; their values are not checked, and a refused
        // command shows only in a later response() or in the state.
        write(handle_, startCondition() + fastByteOut(static_cast<uint8_t>(address << 1)) +
                           fastByteOut(command) + fastByteOut(data1) + fastByteOut(data2) +
                           stopCondition());
        read(handle_, 4);
    }

    // The tool's response read: start, address, one byte acknowledged, no stop.
    int response(uint8_t address, int bytes = 1) {
        // The low bit 1 marks a read: 0x28 goes out as 0x51. With no stop at the end, the next
        // start on the bus is a repeated start.
        Bytes stream = startCondition() + byteOut(static_cast<uint8_t>(address << 1 | 1));
        for (int i = 0; i < bytes; ++i)
            stream = stream + byteIn(true);
        write(handle_, stream);
        const Bytes replies = read(handle_, static_cast<uint32_t>(1 + bytes));
        // Gives -1 when replies are missing or the address is not acknowledged (bit 0 set); last_
        // then keeps the bytes of the previous successful read.
        if (replies.size() != static_cast<size_t>(1 + bytes) || (replies[0] & 1) != 0) return -1;
        last_.assign(replies.begin() + 1, replies.end());
        return replies[1];
    }

    // A measurement read as it should be done: one byte, not acknowledged, stop.
    int measurementStatus(uint8_t address) {
        write(handle_, startCondition() + byteOut(static_cast<uint8_t>(address << 1 | 1)) +
                           byteIn(false) + stopCondition());
        const Bytes replies = read(handle_, 2);
        // Keeps only the two status bits: 0x40 is stale, 0x00 fresh. The acknowledge in replies[0]
        // is not looked at.
        return replies.size() == 2 ? replies[1] & 0xC0 : -1;
    }

    bool answers(uint8_t address) {
        write(handle_,
              startCondition() + byteOut(static_cast<uint8_t>(address << 1)) + stopCondition());
        // An acknowledge pulls SDA low, so bit 0 of the reply is 0 when a device answers.
        const Bytes ack = read(handle_, 1);
        return ack.size() == 1 && (ack[0] & 1) == 0;
    }

    void waitMs(int ms) {
        for (int i = 0; i < ms * 8; ++i)
            write(handle_, {});  // a USB transfer costs 125 us
    }

    Json sensorState() { return state().at("devices").at(0).at("bus").at("devices").at(0); }

    Handle handle_ = nullptr;
    Bytes last_;
};

TEST_F(Sensor, IsPoweredOnlyWhileItsPinDrivesHigh) {
    useSensor(R"("power_pin": 3)");
    EXPECT_FALSE(answers(0x28)) << "the upper pins start as inputs";
    // Pin 3 is mask 0x08, given first as level and then as direction: driven high here, the same
    // level but an input in the next write.
    write(handle_, upperPins(0x08, 0x08));
    EXPECT_TRUE(answers(0x28));
    write(handle_, upperPins(0x08, 0x00));
    EXPECT_FALSE(answers(0x28)) << "an input pin does not power it";
    // Drives the pin high again, so that the drive-only-zero setting in the next line is the only
    // thing that can take the power away.
    write(handle_, upperPins(0x08, 0x08));
    write(handle_, Bytes{0x9E, 0x00, 0x08});
    EXPECT_FALSE(answers(0x28)) << "a drive-only-zero pin floats at 1";
}

// One row of the window table: extra sensor JSON, the modeled wait between power-up and the enter
// command, and whether command mode must result.
struct WindowCase {
    const char* name;
    const char* sensor;
    int delayMs;
    bool entered;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandWindow : public Sensor, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(CommandWindow, AcceptsTheEnterCommandOnlyWhileOpen) {
    const WindowCase& c = GetParam();
    useSensor(c.sensor);
    powerCycle();
    waitMs(c.delayMs);
    command(0x28, 0xA0, 0x00, 0x00);
    const int first = response(0x28);
    EXPECT_EQ(sensorState().at("command_mode"), c.entered);
    if (c.entered) {
        EXPECT_EQ(first, 0x81);
    } else {
        // A missing acknowledge fails here too: -1 & 0xC0 is 0xC0, not 0x40.
        EXPECT_EQ(first & 0xC0, 0x40) << "a stale measurement, not a command-mode answer";
        EXPECT_EQ(notes().back(),
                  "sensor 0x28 ignored the command-mode request: its window has closed");
    }
}

// The same 12 ms wait misses the default window but falls inside one of 30 ms, so the configured
// length decides the result. The short_window row fails even without a wait.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandWindow,
    ::testing::Values(WindowCase{"AtOnce", "", 0, true},
                      WindowCase{"AfterTheWindow", "", 12, false},
                      WindowCase{"InsideALongerWindow", R"("window_ms": 30)", 12, true},
                      WindowCase{"JustBeforeTheEnd", R"("window_ms": 6)", 1, true},
                      WindowCase{"ShortWindow", R"("misbehaviour": "short_window")", 0, false}),
    CaseName());

struct HostTimeCase {
    const char* name;
    const char* topLevel;  // the scenario's top-level keys
    bool wallCounts;
};

void PrintTo(const HostTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class HostTime : public Sensor, public ::testing::WithParamInterface<HostTimeCase> {};

// A host that sleeps 50 ms between the power-up and the enter command misses
// the sensor's 10 ms window on a real bus. With "host_time": "wall" the
// sleep advances the modeled clock and closes the window; otherwise only
// the calls' own costs count, and the enter command still comes in time.
TEST_P(HostTime, AHostSleepClosesTheWindowOnlyOnTheWallClock) {
    const HostTimeCase& c = GetParam();
    load(oneDevice(8, "[" + sensorAt(0x28) + "]", c.topLevel));
    handle_ = openI2c();
    powerCycle();
    const uint64_t poweredUs = nowUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t sleptUs = nowUs() - poweredUs;
    command(0x28, 0xA0, 0x00, 0x00);
    const int first = response(0x28);
    if (c.wallCounts) {
        EXPECT_GE(sleptUs, 50'000u);
        EXPECT_FALSE(sensorState().at("command_mode"));
        EXPECT_EQ(first & 0xC0, 0x40) << "a stale measurement, not a command-mode answer";
        EXPECT_EQ(notes().back(),
                  "sensor 0x28 ignored the command-mode request: its window has closed");
    } else {
        EXPECT_EQ(sleptUs, 0u) << "no driver call, no modeled time";
        EXPECT_TRUE(sensorState().at("command_mode"));
        EXPECT_EQ(first, 0x81);
    }
    // The read's address byte ends in a 1: the chip drives it high while the
    // sensor pulls its acknowledge low, as these streams do on a real bus.
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "contention on SDA: the chip drives it high while a device pulls "
                              "it low"});
}

INSTANTIATE_TEST_SUITE_P(Table, HostTime,
                         ::testing::Values(HostTimeCase{"Default", "", false},
                                           HostTimeCase{"Modeled", R"("host_time": "modeled")",
                                                        false},
                                           HostTimeCase{"Wall", R"("host_time": "wall")", true}),
                         CaseName());

TEST_F(Sensor, TakesTheNewAddressAtTheNextPowerUp) {
    useSensor();
    powerCycle();
    command(0x28, 0xA0, 0x00, 0x00);
    EXPECT_EQ(response(0x28), 0x81);
    // 0x5C stores the new address, carried in the last data byte; the 0x81 read next confirms it.
    command(0x28, 0x5C, 0x00, 0x31);
    EXPECT_EQ(response(0x28), 0x81);
    // 0x80 ends command mode. The stored address is already 0x31 while the sensor still answers at
    // 0x28, until the power cycle below.
    command(0x28, 0x80, 0x00, 0x00);
    EXPECT_FALSE(sensorState().at("command_mode"));
    EXPECT_EQ(sensorState().at("stored_address"), 0x31);
    EXPECT_TRUE(answers(0x28));
    EXPECT_FALSE(answers(0x31)) << "not before a power cycle";

    powerCycle();
    EXPECT_FALSE(answers(0x28));
    EXPECT_TRUE(answers(0x31));
}

TEST_F(Sensor, CommandModeBytesAllBeginWithTheBits10) {
    useSensor();
    powerCycle();
    command(0x28, 0xA0, 0x00, 0x00);
    EXPECT_EQ(response(0x28, 3), 0x81);
    EXPECT_EQ(last_, (Bytes{0x81, 0x80, 0x80})) << "after the fresh response: not ready";
    EXPECT_EQ(response(0x28), 0x80) << "the response is fresh once";
    // The start after the acknowledged byte works because SDA is released.
    const auto events = busEvents();
    EXPECT_EQ(events.back(), "read 0x80 ACK");
    // The single restart lies between the two response() calls: the first left out its stop, while
    // command() ended with one.
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 1);
}

// The name serves both as the test's name and as the "misbehaviour" value in the scenario, so it
// must be a word the adapter accepts.
struct MisbehaviourCase {
    const char* name;
    int enterResponse;  // -1: no acknowledge at all
    int addressResponse;
    uint8_t answeringAfterPowerCycle;
};

void PrintTo(const MisbehaviourCase& c, std::ostream* os) {
    *os << c.name;
}

class Misbehaviour : public Sensor, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(Misbehaviour, ShowsInTheResponses) {
    const MisbehaviourCase& c = GetParam();
    useSensor(std::string(R"("misbehaviour": ")") + c.name + "\"");
    powerCycle();
    command(0x28, 0xA0, 0x00, 0x00);
    EXPECT_EQ(response(0x28), c.enterResponse);
    command(0x28, 0x5C, 0x00, 0x31);
    EXPECT_EQ(response(0x28), c.addressResponse);
    command(0x28, 0x80, 0x00, 0x00);
    powerCycle();
    // The absent row acknowledges nothing, so both the old and the new address are probed and its
    // answeringAfterPowerCycle of 0 is never used.
    if (c.enterResponse < 0) {
        EXPECT_FALSE(answers(0x28));
        EXPECT_FALSE(answers(0x31));
    } else {
        EXPECT_TRUE(answers(c.answeringAfterPowerCycle));
    }
}

// In the stale row only the first response is off: the address change still succeeds and 0x31
// answers. In the refuse row 0x82 rejects the change, so 0x28 stays.
INSTANTIATE_TEST_SUITE_P(Table, Misbehaviour,
                         ::testing::Values(MisbehaviourCase{"none", 0x81, 0x81, 0x31},
                                           MisbehaviourCase{"stale", 0x80, 0x81, 0x31},
                                           MisbehaviourCase{"refuse", 0x81, 0x82, 0x28},
                                           MisbehaviourCase{"absent", -1, -1, 0}),
                         CaseName());

TEST_F(Sensor, AnAddressAbove127IsRefused) {
    useSensor();
    powerCycle();
    command(0x28, 0xA0, 0x00, 0x00);
    response(0x28);
    // 0x80 is 128, one above the largest 7-bit address; the refusal leaves the stored address
    // untouched.
    command(0x28, 0x5C, 0x00, 0x80);
    EXPECT_EQ(response(0x28), 0x82);
    EXPECT_EQ(sensorState().at("stored_address"), 0x28);
}

TEST_F(Sensor, OutsideCommandModeReadsMeasurementStatus) {
    useSensor();
    powerCycle();
    EXPECT_EQ(measurementStatus(0x28), 0x40) << "nothing measured yet: stale";
    // 0x50 is 0x28 shifted left with the write bit 0. answers() sends the same stream, so calling
    // it here would request a measurement as well.
    write(handle_, startCondition() + byteOut(0x50) + stopCondition());  // measurement request
    // Takes the acknowledge out of the queue; left there, it would become the first of the two
    // replies that measurementStatus() reads.
    read(handle_, 1);
    EXPECT_EQ(measurementStatus(0x28), 0x40) << "still converting";
    waitMs(45);
    EXPECT_EQ(measurementStatus(0x28), 0x00) << "fresh";
    EXPECT_EQ(measurementStatus(0x28), 0x40) << "read once: stale";
}

TEST_F(Sensor, KeepsItsAddressAcrossProcessesThroughTheStateFile) {
    const std::string statePath = temporaryPath("state.json");
    const std::string outputPath = temporaryPath("probe.txt");
    // A file left by an earlier run could start the sensor at 0x31 and spoil the test.
    std::filesystem::remove(statePath);
    // Must precede the reset, which starts the adapter over with this state file. The probe
    // process inherits the variable too.
    setEnvironment("VD2XX_STATE", statePath.c_str());
    vd2xx_reset();
    handle_ = openI2c();  // the default scenario: sensor 0x28 on upper pin 0
    powerCycle();
    command(0x28, 0xA0, 0x00, 0x00);
    command(0x28, 0x5C, 0x00, 0x31);
    EXPECT_EQ(response(0x28), 0x81);
    // The file is read while the handle is still open and before any further power cycle, so the
    // address must be saved by then.
    const Json saved = Json::parse(observer_text::fileText(statePath));
    EXPECT_EQ(saved.at("sensors").at("VA000001/bus0").at("address"), 0x31);

    // A second process with the same state file finds the sensor at 0x31.
    const std::string commandLine = probeCommand(outputPath);
    ASSERT_EQ(std::system(commandLine.c_str()), 0);
    // The whole output is compared, so a second answering address would fail as well as a wrong
    // one.
    EXPECT_EQ(observer_text::fileText(outputPath), "0x31\n");

    // Without the state file a new process finds the factory address.
    setEnvironment("VD2XX_STATE", nullptr);
    ASSERT_EQ(std::system(commandLine.c_str()), 0);
    EXPECT_EQ(observer_text::fileText(outputPath), "0x28\n");

    std::filesystem::remove(statePath);
    std::filesystem::remove(outputPath);
}

TEST_F(Sensor, ABrokenStateFileIsAnError) {
    const std::string statePath = temporaryPath("state.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reset. The address 300 lies outside 0 to 127.
    std::ofstream(statePath) << "{\"sensors\": {\"VA000001/bus0\": {\"address\": 300}}}";
    setEnvironment("VD2XX_STATE", statePath.c_str());
    vd2xx_reset();
    const std::string error = vd2xx_last_error();
    EXPECT_NE(error.find(statePath), std::string::npos) << error;
    EXPECT_NE(error.find("address must be an address from 0 to 127"), std::string::npos) << error;
    uint32_t count = 0;
    // The bad file also makes the driver call itself fail, not just the error text.
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), vd2xx::kOtherError);
    std::filesystem::remove(statePath);
}

}  // namespace
}  // namespace vt
