// The driver settings that the initialisation gives every channel, which the
// layers above plan their USB round trips by.
#pragma once

#include <cstdint>

// The USB transfer size, in and out: the most bytes one round trip's write
// should carry.
constexpr uint32_t MID_USB_TRANSFER_SIZE = 65536;

// The driver's read and write timeouts: how long a read waits for its bytes,
// and a write for the chip to take them, before the driver returns with fewer.
constexpr uint32_t MID_READ_TIMEOUT_MS = 5000;
constexpr uint32_t MID_WRITE_TIMEOUT_MS = 5000;
