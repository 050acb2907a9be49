// The sensor's command-mode transfers and the tool's calendar-clock wait.
#include <cstdint>

#include "infra_platform.h"
#include "tool.h"

namespace {
constexpr uint32_t kCommandOptions = XFER_START_BIT | XFER_STOP_BIT | XFER_FAST_BYTES;  // 0x13
constexpr uint32_t kResponseOptions = XFER_START_BIT;  // no stop: the bus stays claimed
}  // namespace

// Writes one three-byte command to the sensor through the fast path.
int write_kelm(uint8_t address, uint8_t command, uint8_t data1, uint8_t data2) {
    buffer[0] = command;
    buffer[1] = data1;
    buffer[2] = data2;
    uint32_t transferred = 0;
    status = I2C_DeviceWrite(ftHandle, address, 3, buffer, &transferred, kCommandOptions);
    check_status(status, status_check::kCommandWrite);
    return 0;
}

// Reads the sensor's response byte by byte, leaving the bus without a stop condition.
int read_kelm(uint8_t address, uint8_t* response, uint8_t length) {
    uint32_t transferred = 0;
    FT_STATUS result =
        I2C_DeviceRead(ftHandle, address, length, buffer, &transferred, kResponseOptions);
    check_status(result, status_check::kResponseRead);
    *response = buffer[0];
    return 0;
}

// Busy-waits until the calendar clock shows `seconds` more whole seconds.
void waitFor(uint32_t seconds) {
    const int64_t start = Infra_CalendarSeconds();
    while (Infra_CalendarSeconds() < start + static_cast<int64_t>(seconds)) {
    }
}
