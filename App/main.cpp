// tavrel: gives an I2C sensor a new 7-bit bus address.
//
//   tavrel CurrentAddr NewAddr
//
// Lists the MPSSE-capable channels, opens the first, cycles the sensor's
// power from upper pin 0 and takes the sensor through its command mode to
// the new address, which it uses from its next power-up on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "infra_platform.h"
#include "sensor_protocol.h"
#include "tool.h"

FT_HANDLE ftHandle = nullptr;
ChannelConf channelConf = {};
uint32_t channels = 0;
uint8_t buffer[16] = {};
FT_STATUS status = FT_OK;

namespace {

constexpr uint8_t kPin0Output = 0x01;
constexpr uint8_t kPinOff = 0x00;
constexpr uint8_t kPinOn = 0x01;

// strtol in base 0 (decimal, 0x hexadecimal, leading-0 octal), low 8 bits kept.
uint8_t parse_address(const char* text) {
    return static_cast<uint8_t>(std::strtol(text, nullptr, 0) & 0xFF);
}

unsigned handle_bits(FT_HANDLE handle) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

void print_channel(uint32_t index, const ChannelInfo& info) {
    std::printf("Information on channel number %d:\n", static_cast<int>(index));
    std::printf("\t\tFlags=0x%x\n", info.Flags);
    std::printf("\t\tType=0x%x\n", info.Type);
    std::printf("\t\tID=0x%x\n", info.ID);
    std::printf("\t\tLocId=0x%x\n", info.LocId);
    // A text that fills its field has no NUL after it: at most the field is printed.
    std::printf("\t\tSerialNumber=%.*s\n", static_cast<int>(sizeof info.SerialNumber),
                info.SerialNumber);
    std::printf("\t\tDescription=%.*s\n", static_cast<int>(sizeof info.Description),
                info.Description);
    std::printf("\t\tftHandle=0x%x\n", handle_bits(info.ftHandle));
}

void print_status(FT_STATUS shown) {
    std::printf("%d\r\n", static_cast<int>(shown));
}

// Cycles the sensor's power, then changes its address in command mode.
void change_address(uint8_t CurrentAddr, uint8_t NewAddr) {
    FT_STATUS tested = I2C_OpenChannel(0, &ftHandle);
    check_status(tested, status_check::kOpenChannel);
    print_status(tested);
    std::printf("\nhandle=0x%x status=%d\n", handle_bits(ftHandle), static_cast<int>(tested));

    tested = I2C_InitChannel(ftHandle, &channelConf);
    check_status(tested, status_check::kInitChannel);
    print_status(tested);

    // The GPIO writes' own statuses are not looked at; the line shows the last tested one.
    std::puts("Setting GPIO Pin OFF.\r");
    FT_WriteGPIO(ftHandle, kPin0Output, kPinOff);
    print_status(tested);
    waitFor(1);
    std::puts("Setting GPIO Pin ON.\r");
    FT_WriteGPIO(ftHandle, kPin0Output, kPinOn);
    print_status(tested);

    // The sensor's command window opens at power-up: no wait before the first command.
    uint8_t response = 0;
    std::puts("Starting Command Mode.\r");
    write_kelm(CurrentAddr, CMD_ENTER_COMMAND_MODE, 0x00, 0x00);
    read_kelm(CurrentAddr, &response, 1);
    std::puts(response == RESPONSE_SUCCESS ? "success.\r" : "Failed: stale.\r");

    std::puts("Writing new I2C Address.\r");
    write_kelm(CurrentAddr, CMD_WRITE_ADDRESS, 0x00, NewAddr);
    read_kelm(CurrentAddr, &response, 1);
    std::puts(response == RESPONSE_SUCCESS ? "success.\r" : "failed.\r");

    std::puts("Leaving Command Mode.\r");
    write_kelm(CurrentAddr, CMD_LEAVE_COMMAND_MODE, 0x00, 0x00);

    waitFor(1);
    std::puts("Setting GPIO Pin OFF.\r");
    FT_WriteGPIO(ftHandle, kPin0Output, kPinOff);

    std::puts("Closing Handle\r");
    I2C_CloseChannel(ftHandle);
    Cleanup_libMPSSE();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::puts("Expected two arguments: tavrel [CurrentAddr] [NewAddr]\r");
        return 0;
    }
    const uint8_t CurrentAddr = parse_address(argv[1]);
    const uint8_t NewAddr = parse_address(argv[2]);
    std::printf("Changing address from %X to %X.\r\n", CurrentAddr, NewAddr);

    Init_libMPSSE();
    channelConf.latencyTimer = 2;
    channelConf.clockRate = 10000;
    channelConf.options = 0;

    check_status(I2C_GetNumChannels(&channels), status_check::kGetNumChannels);
    std::printf("Number of available I2C channels = %d\n", static_cast<int>(channels));
    if (channels == 0) {
        Cleanup_libMPSSE();
        Infra_ConsolePause();
        return 0;
    }

    ChannelInfo info = {};
    for (uint32_t index = 0; index < channels; ++index) {
        check_status(I2C_GetChannelInfo(index, &info), status_check::kGetChannelInfo);
        print_channel(index, info);
    }

    change_address(CurrentAddr, NewAddr);
    Infra_ConsolePause();
    return 0;
}
