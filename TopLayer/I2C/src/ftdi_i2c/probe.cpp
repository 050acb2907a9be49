// Probing addresses (I2C_Probe, I2C_Scan): which transaction asks a device
// whether it is there, and a scan as one batch (tavrel_i2c.h).
#include <cstdint>

#include "i2c.h"
#include "infra.h"
#include "tavrel_i2c.h"

namespace {

// i2c-tools' rule: where EEPROMs and devices that a quick write could upset
// live, a one-byte read; a quick write elsewhere.
bool readsAt(uint32_t address, uint32_t mode) {
    if (mode == I2C_PROBE_READ) return true;
    if (mode == I2C_PROBE_QUICK) return false;
    return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
}

bool knownMode(uint32_t mode) {
    return mode == I2C_PROBE_AUTO || mode == I2C_PROBE_QUICK || mode == I2C_PROBE_READ;
}

// The one message of a probe; a read takes its byte into `scratch`.
I2C_Message probeOf(uint32_t address, uint32_t mode, uint8_t* scratch) {
    if (readsAt(address, mode)) return I2C_Message{address, I2C_MSG_READ, 1, scratch};
    return I2C_Message{address, 0, 0, scratch};
}

}  // namespace

extern "C" TAVREL_API FT_STATUS I2C_Probe(FT_HANDLE handle, uint32_t address, uint32_t mode) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (address > MAX_DEVICE_ADDRESS || !knownMode(mode)) return FT_INVALID_PARAMETER;
    uint8_t scratch = 0;
    I2C_Message message = probeOf(address, mode, &scratch);
    I2C_Transaction probe{&message, 1, FT_OK, 0};
    const FT_STATUS status = I2C_TransferBatch(handle, &probe, 1);
    return status != FT_OK ? status : probe.status;
}

extern "C" TAVREL_API FT_STATUS I2C_Scan(FT_HANDLE handle, uint32_t first, uint32_t last,
                                         uint32_t mode, uint8_t* present) {
    if (!Infra_DriverReady()) return I2C_STATUS_NO_DRIVER;
    if (present == nullptr || first > last || last > MAX_DEVICE_ADDRESS || !knownMode(mode)) {
        return FT_INVALID_PARAMETER;
    }
    const uint32_t count = last - first + 1;
    const size_t size = size_t{count} * (sizeof(I2C_Message) + sizeof(I2C_Transaction) + 1);
    auto* messages = static_cast<I2C_Message*>(Infra_Malloc(size));
    if (messages == nullptr) return FT_INSUFFICIENT_RESOURCES;
    auto* probes = reinterpret_cast<I2C_Transaction*>(messages + count);
    auto* scratch = reinterpret_cast<uint8_t*>(probes + count);
    for (uint32_t i = 0; i < count; ++i) {
        messages[i] = probeOf(first + i, mode, &scratch[i]);
        probes[i] = I2C_Transaction{&messages[i], 1, FT_OK, 0};
    }
    FT_STATUS status = I2C_TransferBatch(handle, probes, count);
    for (uint32_t i = 0; i < count; ++i) {
        present[first + i] = probes[i].status == FT_OK ? 1 : 0;
        // A probe that failed otherwise than by finding nobody fails the scan.
        const bool answered = probes[i].status == FT_OK || probes[i].status == FT_DEVICE_NOT_FOUND;
        if (status == FT_OK && !answered) status = probes[i].status;
    }
    Infra_Free(messages);
    return status;
}
