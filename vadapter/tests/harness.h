// What the adapter's own tests share: MPSSE streams in the library's form,
// scenarios, and a fixture that drives the adapter through its entry points
// and reads it back through its control interface.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver_api.h"
#include "vd2xx_control.h"

namespace vt {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::json;

Bytes operator+(Bytes a, const Bytes& b);

// The text of a device-record field, read no further than the field: a text
// that fills the field has no NUL after it.
template <size_t N>
std::string recordText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
Bytes repeat(const Bytes& part, int times);

// The library's streams (the adapter must decode exactly these).
Bytes pins(uint8_t value, uint8_t direction);  // 80 value direction
Bytes startCondition();                        // 10x(80 03 13) 20x(80 01 13) 80 00 13
Bytes stopCondition();                         // 10x(80 00 13) 10x(80 01 13) 10x(80 03 13) 80 03 10
Bytes byteOut(uint8_t value);                  // 80 02 13, 13 07 v, 80 00 11, 22 00, 87
Bytes byteIn(bool ack);                        // 80 00 11, 22 07, 87, 80 02 13, 12 00 (00|80)
Bytes upperPins(uint8_t value, uint8_t direction);  // 82 value direction
// The tool's clock set-up for a type other than 4: 0x8B, divisor 399, 0x8C
// (15 kHz engine rate, three-phase), then the idle bus.
Bytes toolClockAndIdle();

// A scenario of one device of `type` with the given bus (a JSON array).
std::string oneDevice(uint32_t type, const std::string& bus, const std::string& extra = "");
std::string sensorAt(uint8_t address, const std::string& more = "");
std::string registerAt(uint8_t address, const std::string& more = "");

void setEnvironment(const char* name, const char* value);  // null value: unset

// A path in the temporary folder that is this process's and this test's own,
// so that test programs running side by side (the suite in several builds at
// once, or under valgrind beside its plain run) never share a file.
std::string temporaryPath(const std::string& name);

// Names the cases of a parameterised test by their `name` field.
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void load(const std::string& scenario);
    vd2xx::Handle open(int position = 0);
    // Open, MPSSE mode, the library's timeouts and a 2 ms latency timer.
    vd2xx::Handle openMpsse(int position = 0);
    // Also the tool's clock and the idle bus.
    vd2xx::Handle openI2c(int position = 0);

    uint32_t write(vd2xx::Handle handle, const Bytes& bytes);
    Bytes read(vd2xx::Handle handle, uint32_t wanted);
    uint32_t waiting(vd2xx::Handle handle);

    Json state();
    Json engine(int position = 0);
    std::vector<Json> calls();
    std::vector<std::string> events();     // without timestamps
    std::vector<std::string> busEvents();  // neither notes nor warnings nor upper pins
    std::vector<std::string> warnings();
    std::vector<std::string> notes();
    uint64_t nowUs();
};

}  // namespace vt
