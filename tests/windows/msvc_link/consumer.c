/*
 * A C program built as Visual Studio builds one (MSVC target, COFF objects,
 * lld-link) against tavrel_i2c.lib, the MSVC import library of the ZIP. There
 * is no MSVC C runtime on the build machine, so it has an entry point of its
 * own, calls nothing of a C library and writes through kernel32 alone.
 *
 * Against the virtual adapter's register device (examples/register_device.json)
 * it lists the channel, opens and sets it up, reads the device's first two
 * bytes, writes two bytes and reads them back, names a status and closes the
 * channel; each step prints a line, a failing one also ends the program with
 * exit code 1.
 */
#include <stddef.h>
#include <stdint.h>
#include <tavrel_i2c.h>

#if defined(_M_IX86)
#define KERNEL32 __declspec(dllimport) __stdcall
#else
#define KERNEL32 __declspec(dllimport)
#endif
KERNEL32 void* GetStdHandle(uint32_t which);
KERNEL32 int WriteFile(void* file, const void* data, uint32_t size, uint32_t* written,
                       void* overlapped);
KERNEL32 __declspec(noreturn) void ExitProcess(uint32_t code);

static void text(const char* line) {
    uint32_t size = 0, written = 0;
    while (line[size] != '\0')
        ++size;
    WriteFile(GetStdHandle((uint32_t)-11), line, size, &written, NULL);
}

static void hex(uint32_t value, int digits) {
    char digit[9];
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        digit[i] = "0123456789abcdef"[value & 0xF];
    digit[digits] = '\0';
    text(digit);
}

/* Prints "<step>: <status name>" and ends the program when it is not FT_OK. */
static void step(const char* what, FT_STATUS status) {
    text(what);
    text(": ");
    text(I2C_StatusName(status));
    text("\n");
    if (status != FT_OK) ExitProcess(1);
}

static void expect(int holds, const char* what) {
    if (holds) return;
    text("wrong: ");
    text(what);
    text("\n");
    ExitProcess(1);
}

void consumer_start(void) {
    enum { DEVICE = 0x50 };
    uint32_t channels = 0, moved = 0;
    ChannelInfo info;
    FT_HANDLE handle = NULL;
    ChannelConf conf;
    uint8_t pointer[1] = {0x00};
    uint8_t written[3] = {0x10, 0xCA, 0xFE};
    uint8_t read[2] = {0, 0};

    text("tavrel_i2c ");
    text(TAVREL_VERSION_STRING);
    text(", ChannelInfo of ");
    hex((uint32_t)sizeof(ChannelInfo), 2);
    text(" (hex) bytes\n");
    expect(sizeof(ChannelInfo) == (sizeof(void*) == 4 ? 100 : 104), "the record's size");

    step("I2C_GetNumChannels", I2C_GetNumChannels(&channels));
    expect(channels == 1, "one channel");
    step("I2C_GetChannelInfo", I2C_GetChannelInfo(0, &info));
    text("channel 0: type ");
    hex(info.Type, 1);
    text(", serial ");
    text(info.SerialNumber);
    text("\n");
    step("I2C_OpenChannel", I2C_OpenChannel(0, &handle));
    conf.clockRate = 100000;
    conf.latencyTimer = 2;
    conf.options = 0;
    step("I2C_InitChannel", I2C_InitChannel(handle, &conf));

    step("I2C_DeviceWrite", I2C_DeviceWrite(handle, DEVICE, 1, pointer, &moved, XFER_START_BIT));
    step("I2C_DeviceRead", I2C_DeviceRead(handle, DEVICE, 2, read, &moved,
                                          XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE));
    text("register 0x00: ");
    hex(read[0], 2);
    text(" ");
    hex(read[1], 2);
    text("\n");

    step("I2C_DeviceWrite",
         I2C_DeviceWrite(handle, DEVICE, 3, written, &moved, XFER_START_BIT | XFER_STOP_BIT));
    pointer[0] = written[0];
    step("I2C_DeviceWrite", I2C_DeviceWrite(handle, DEVICE, 1, pointer, &moved, XFER_START_BIT));
    step("I2C_DeviceRead", I2C_DeviceRead(handle, DEVICE, 2, read, &moved,
                                          XFER_START_BIT | XFER_STOP_BIT | XFER_NACK_LAST_BYTE));
    text("register 0x10: ");
    hex(read[0], 2);
    text(" ");
    hex(read[1], 2);
    text("\n");
    expect(read[0] == 0xCA && read[1] == 0xFE, "the bytes read back");

    text("status 0x108 is ");
    text(I2C_StatusName(I2C_STATUS_UNPLUGGED));
    text("\n");
    step("I2C_CloseChannel", I2C_CloseChannel(handle));
    ExitProcess(0);
}
