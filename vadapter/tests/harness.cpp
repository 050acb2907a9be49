/*
 * Composes MPSSE command streams and scenario JSON as plain values, and implements the fixture
 * that sends them to the adapter. The stream builders rest on pins(), where bit 0 is SCL and bit 1
 * is SDA; a test joins their results with operator+ and passes one buffer to write(). The
 * observing methods take a fresh snapshot from the control interface at each call and reduce it to
 * JSON or event strings. SetUp and TearDown reset the adapter around each test, so that no
 * devices, logs or files carry over.
 */
#include "harness.h"

#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "observer_text.h"

namespace vt {

// Takes `a` by value, so a chain of + appends to a copy and leaves the named operands as they
// were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeat(const Bytes& part, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i)
        out = out + part;
    return out;
}

Bytes pins(uint8_t value, uint8_t direction) {
    return {0x80, value, direction};
}

// SDA falls (0x03 to 0x01) while SCL is still high, which is the I2C start; only then does SCL
// fall. The repeats hold each level for longer.
Bytes startCondition() {
    return repeat(pins(0x03, 0x13), 10) + repeat(pins(0x01, 0x13), 20) + pins(0x00, 0x13);
}

// SCL rises first with SDA low, then SDA rises, which is the I2C stop. The last command's
// direction 0x10 releases both lines.
Bytes stopCondition() {
    return repeat(pins(0x00, 0x13), 10) + repeat(pins(0x01, 0x13), 10) +
           repeat(pins(0x03, 0x13), 10) + pins(0x03, 0x10);
}

// Bit counts are sent less one, so 0x07 clocks eight bits out and 0x00 clocks one in. Direction
// 0x11 releases SDA for the acknowledge bit, which comes back as one reply byte.
Bytes byteOut(uint8_t value) {
    return pins(0x02, 0x13) + Bytes{0x13, 0x07, value} + pins(0x00, 0x11) + Bytes{0x22, 0x00, 0x87};
}

// Queues one reply byte, the data. The answer bit goes out most significant bit first, so 0x00
// pulls SDA low (ACK) and 0x80 leaves it high (NACK).
Bytes byteIn(bool ack) {
    return pins(0x00, 0x11) + Bytes{0x22, 0x07, 0x87} + pins(0x02, 0x13) +
           Bytes{0x12, 0x00, static_cast<uint8_t>(ack ? 0x00 : 0x80)};
}

Bytes upperPins(uint8_t value, uint8_t direction) {
    return {0x82, value, direction};
}

Bytes toolClockAndIdle() {
    // The divisor goes low byte first: 0x8F, 0x01 is 0x018F = 399, and 12 MHz / (2 * 400) is 15
    // kHz.
    return Bytes{0x8B, 0x86, 0x8F, 0x01, 0x8C} + pins(0x13, 0x13);
}

std::string temporaryPath(const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string owner = "vd2xx-" + std::to_string(getpid()) + "-" +
                              (test != nullptr ? std::string(test->name()) : "") + "-";
    return (std::filesystem::temp_directory_path() / (owner + name)).string();
}

// `extra` holds further top-level members without a leading comma: "\"check_timing\": true" ends
// the text with `}], "check_timing": true}`.
std::string oneDevice(uint32_t type, const std::string& bus, const std::string& extra) {
    std::ostringstream s;
    s << R"({"devices": [{"type": )" << type << R"(, "locid": 17, "serial": "VT000001", "bus": )"
      << bus << "}]" << (extra.empty() ? "" : ", ") << extra << "}";
    return s.str();
}

std::string sensorAt(uint8_t address, const std::string& more) {
    // to_string promotes the address to int, so 0x28 is written as the JSON number 40.
    return R"({"kind": "sensor", "address": )" + std::to_string(address) +
           (more.empty() ? "" : ", " + more) + "}";
}

std::string registerAt(uint8_t address, const std::string& more) {
    return R"({"kind": "register", "address": )" + std::to_string(address) +
           (more.empty() ? "" : ", " + more) + "}";
}

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, which gives null the same meaning as
    // unsetenv below.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

void AdapterTest::SetUp() {
    for (const char* name :
         {"VD2XX_SCENARIO", "VD2XX_STATE", "VD2XX_LOG", "VD2XX_TRANSCRIPT", "VD2XX_VCD"}) {
        // Cleared before the reset, because the reset reads these variables; otherwise a value
        // from the developer's shell would reach the test.
        setEnvironment(name, nullptr);
    }
    vd2xx_reset();
}

void AdapterTest::TearDown() {
    for (const char* name :
         {"VD2XX_SCENARIO", "VD2XX_STATE", "VD2XX_LOG", "VD2XX_TRANSCRIPT", "VD2XX_VCD"}) {
        setEnvironment(name, nullptr);
    }
    vd2xx_reset();
}

void AdapterTest::load(const std::string& scenario) {
    // A failed ASSERT returns from load() only; the calling test goes on.
    ASSERT_EQ(vd2xx_load_scenario(scenario.c_str()), 0) << vd2xx_last_error();
}

vd2xx::Handle AdapterTest::open(int position) {
    vd2xx::Handle handle = nullptr;
    EXPECT_EQ(FT_Open(position, &handle), vd2xx::kOk);
    return handle;
}

vd2xx::Handle AdapterTest::openMpsse(int position) {
    vd2xx::Handle handle = open(position);
    EXPECT_EQ(FT_SetTimeouts(handle, 5000, 5000), vd2xx::kOk);
    EXPECT_EQ(FT_SetLatencyTimer(handle, 2), vd2xx::kOk);
    EXPECT_EQ(FT_SetBitMode(handle, 0, 2), vd2xx::kOk);
    return handle;
}

vd2xx::Handle AdapterTest::openI2c(int position) {
    vd2xx::Handle handle = openMpsse(position);
    write(handle, toolClockAndIdle());
    return handle;
}

uint32_t AdapterTest::write(vd2xx::Handle handle, const Bytes& bytes) {
    Bytes copy = bytes;
    uint32_t sent = 0;
    EXPECT_EQ(FT_Write(handle, copy.data(), static_cast<uint32_t>(copy.size()), &sent), vd2xx::kOk);
    return sent;
}

Bytes AdapterTest::read(vd2xx::Handle handle, uint32_t wanted) {
    Bytes buffer(wanted);
    uint32_t got = 0;
    EXPECT_EQ(FT_Read(handle, buffer.data(), wanted, &got), vd2xx::kOk);
    // A short read gives a shorter vector, so tests can compare the result directly with the bytes
    // they expect.
    buffer.resize(got);
    return buffer;
}

uint32_t AdapterTest::waiting(vd2xx::Handle handle) {
    uint32_t count = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &count), vd2xx::kOk);
    return count;
}

Json AdapterTest::state() {
    return Json::parse(vd2xx_state());
}

Json AdapterTest::engine(int position) {
    return state().at("devices").at(position).at("engine");
}

std::vector<Json> AdapterTest::calls() {
    std::vector<Json> out;
    for (const auto& line : observer_text::lines(vd2xx_call_log()))
        out.push_back(Json::parse(line));
    return out;
}

std::vector<std::string> AdapterTest::events() {
    return observer_text::events(vd2xx_transcript());
}

std::vector<std::string> AdapterTest::busEvents() {
    std::vector<std::string> out;
    for (const auto& event : observer_text::busEvents(events())) {
        if (!event.starts_with("upper")) out.push_back(event);
    }
    return out;
}

std::vector<std::string> AdapterTest::warnings() {
    std::vector<std::string> out;
    for (const auto& event : observer_text::warnings(events()))
        out.push_back(event.substr(observer_text::kWarning.size()));
    return out;
}

std::vector<std::string> AdapterTest::notes() {
    std::vector<std::string> out;
    for (const auto& event : events()) {
        if (observer_text::isNote(event)) out.push_back(event.substr(observer_text::kNote.size()));
    }
    return out;
}

uint64_t AdapterTest::nowUs() {
    return state().at("time_us");
}

}  // namespace vt
