/*
 * register_readback: writes two bytes to a register of an I2C device and reads
 * them back, through the installed tavrel_i2c library.
 *
 *   register_readback            device 0x50, register 0x10, on channel 0
 *
 * Exits with 0 when the bytes read back equal the bytes written, 1 on any
 * failing status or a difference. Build it with CMake (find_package(tavrel),
 * see CMakeLists.txt beside it) or with pkg-config:
 *
 *   cc register_readback.c $(pkg-config --cflags --libs tavrel_i2c) -o register_readback
 */
#include <stdio.h>
#include <tavrel_i2c.h>

enum { DEVICE = 0x50, REGISTER = 0x10 };

static int failed(const char* call, FT_STATUS status) {
    if (status == FT_OK) return 0;
    fprintf(stderr, "register_readback: %s failed with status %u\n", call, (unsigned)status);
    return 1;
}

/* Everything done on an open channel; the caller closes it. */
static int readback(FT_HANDLE handle) {
    ChannelConf conf = {100000, 2, 0}; /* 100 kHz, 2 ms latency, three-phase clocking */
    const uint8_t written[3] = {REGISTER, 0xCA, 0xFE};
    const uint8_t pointer[1] = {REGISTER};
    uint8_t read[2] = {0, 0};
    uint32_t moved = 0;

    if (failed("I2C_InitChannel", I2C_InitChannel(handle, &conf))) return 1;
    /* The register pointer, then the data from it on, in one transaction. */
    if (failed("I2C_DeviceWrite",
               I2C_DeviceWrite(handle, DEVICE, 3, written, &moved, XFER_START_BIT | XFER_STOP_BIT)))
        return 1;
    /* The pointer without a stop, then a read after a repeated start. */
    if (failed("I2C_DeviceWrite",
               I2C_DeviceWrite(handle, DEVICE, 1, pointer, &moved, XFER_START_BIT)) ||
        failed("I2C_DeviceRead",
               I2C_DeviceRead(handle, DEVICE, 2, read, &moved,
                              XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE)))
        return 1;
    printf("wrote %02x %02x to register 0x%02x of device 0x%02x\n", written[1], written[2],
           REGISTER, DEVICE);
    printf("read back %02x %02x\n", read[0], read[1]);
    if (read[0] != written[1] || read[1] != written[2]) {
        fprintf(stderr, "register_readback: the bytes read back differ\n");
        return 1;
    }
    return 0;
}

int main(void) {
    uint32_t channels = 0;
    FT_HANDLE handle = NULL;
    if (failed("I2C_GetNumChannels", I2C_GetNumChannels(&channels))) return 1;
    if (channels == 0) {
        fprintf(stderr, "register_readback: no MPSSE-capable channel\n");
        return 1;
    }
    if (failed("I2C_OpenChannel", I2C_OpenChannel(0, &handle))) return 1;
    const int result = readback(handle);
    if (failed("I2C_CloseChannel", I2C_CloseChannel(handle))) return 1;
    return result;
}
