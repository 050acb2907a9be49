// A second process for the state-file test: opens the first channel of the
// adapter's scenario, powers the sensor from upper pin 0 and prints every
// address that acknowledges an address-only write, one per line.
#include <cstdio>

#include "harness.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

using vt::Bytes;
using vt::operator+;

int main() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // the same "\n" line ends as everywhere else
#endif
    vd2xx::Handle handle = nullptr;
    if (FT_Open(0, &handle) != vd2xx::kOk) return 1;
    FT_SetTimeouts(handle, 5000, 5000);
    FT_SetLatencyTimer(handle, 2);
    FT_SetBitMode(handle, 0, 2);
    Bytes stream = vt::toolClockAndIdle() + vt::upperPins(0x00, 0x01) + vt::upperPins(0x01, 0x01);
    for (unsigned address = 0; address < 128; ++address) {
        stream = stream + vt::startCondition() + vt::byteOut(static_cast<uint8_t>(address << 1)) +
                 vt::stopCondition();
    }
    uint32_t count = 0;
    FT_Write(handle, stream.data(), static_cast<uint32_t>(stream.size()), &count);
    uint8_t acks[128];
    if (FT_Read(handle, acks, 128, &count) != vd2xx::kOk || count != 128) return 1;
    for (unsigned address = 0; address < 128; ++address) {
        if ((acks[address] & 1) == 0) std::printf("0x%02x\n", address);
    }
    FT_Close(handle);
    return 0;
}
