// A process of the carry-over tests: opens the first channel of the adapter's
// scenario, resets it first with "reset" (FT_ResetDevice) and switches MPSSE
// mode on with "mpsse", writes every other argument (hex) in an FT_Write of
// its own, and prints three lines: the adapter's state before the writes, the
// replies that arrived (hex), the state after. It ends without closing the
// channel, as a process that is cut off.
#include <cstdio>
#include <string>

#include "driver_api.h"
#include "hex.h"
#include "vd2xx_control.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // the same "\n" line ends as everywhere else
#endif
    vd2xx::Handle handle = nullptr;
    if (FT_Open(0, &handle) != vd2xx::kOk) return 1;
    FT_SetTimeouts(handle, 50, 50);
    FT_SetLatencyTimer(handle, 2);
    std::string before = vd2xx_state();
    std::string replies;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "reset") {
            if (FT_ResetDevice(handle) != vd2xx::kOk) return 1;
        } else if (argument == "mpsse") {
            if (FT_SetBitMode(handle, 0, 2) != vd2xx::kOk) return 1;
        } else {
            auto bytes = vd2xx::parseHex(argument);
            if (!bytes) return 2;
            uint32_t sent = 0;
            if (FT_Write(handle, bytes->data(), static_cast<uint32_t>(bytes->size()), &sent) !=
                    vd2xx::kOk ||
                sent != bytes->size()) {
                return 1;
            }
        }
    }
    uint8_t buffer[256];
    uint32_t got = 0;
    if (FT_Read(handle, buffer, sizeof buffer, &got) != vd2xx::kOk) return 1;
    std::printf("%s\n%s\n%s\n", before.c_str(), vd2xx::toHex(buffer, got).c_str(), vd2xx_state());
    return 0;
}
