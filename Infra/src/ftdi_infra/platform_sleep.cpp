// Millisecond waits of the library.
#include "infra.h"

#if defined(_WIN32)
#include <windows.h>

void Infra_Sleep(uint32_t ms) {
    Sleep(ms);
}

#else
#include <time.h>

void Infra_Sleep(uint32_t ms) {
    // 1500 ms splits into 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal can end the sleep early; the loop then sleeps the rest.
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

#endif
