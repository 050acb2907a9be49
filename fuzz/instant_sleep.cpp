// The fuzz target's stand-in for the platform's millisecond wait: it returns
// at once. The library's waits are fixed pauses that give the chip time; no
// result depends on them, and without them an input that polls the driver
// 4097 times costs microseconds instead of seconds.
#include "infra.h"

void Infra_Sleep(uint32_t /*ms*/) {}
