// Every argument check of the library, and the place it prints in
// "<path>:<line>:<function>(): NULL expression encountered".
//
// These source paths and line numbers are part of the library's output:
// fixed texts that users and their scripts see, not the places of the checks
// in these sources. They must not change. The tests keep a copy of their own
// on purpose, so that a wrong number here is caught.
//
// The table lives in Infra because every layer may include Infra's headers.
#pragma once

struct CheckSite {
    const char* path;      // the source path printed
    int line;              // the line number printed
    const char* function;  // the name of the function that checks
};

namespace check_site {

inline constexpr const char* kInfraPath = "../../Infra/src/ftdi_infra";
inline constexpr const char* kMidPath = "../../Mid/src/ftdi_mid";
inline constexpr const char* kI2cPath = "../../TopLayer/I2C/src/ftdi_i2c";

// Driver binding: the driver module, then each entry point in the order they
// are looked up. The line alone tells which step failed.
inline constexpr const char* kBindingFunction = "Init_libMPSSE";
inline constexpr CheckSite kDriverModule{kInfraPath, 246, kBindingFunction};
inline constexpr CheckSite kEntryGetLibraryVersion{kInfraPath, 250, kBindingFunction};
inline constexpr CheckSite kEntryCreateDeviceInfoList{kInfraPath, 253, kBindingFunction};
inline constexpr CheckSite kEntryGetDeviceInfoList{kInfraPath, 257, kBindingFunction};
inline constexpr CheckSite kEntryOpen{kInfraPath, 260, kBindingFunction};
inline constexpr CheckSite kEntryClose{kInfraPath, 263, kBindingFunction};
inline constexpr CheckSite kEntryResetDevice{kInfraPath, 266, kBindingFunction};
inline constexpr CheckSite kEntryPurge{kInfraPath, 269, kBindingFunction};
inline constexpr CheckSite kEntrySetUSBParameters{kInfraPath, 272, kBindingFunction};
inline constexpr CheckSite kEntrySetChars{kInfraPath, 275, kBindingFunction};
inline constexpr CheckSite kEntrySetTimeouts{kInfraPath, 278, kBindingFunction};
inline constexpr CheckSite kEntrySetLatencyTimer{kInfraPath, 281, kBindingFunction};
inline constexpr CheckSite kEntrySetBitMode{kInfraPath, 284, kBindingFunction};
inline constexpr CheckSite kEntryGetQueueStatus{kInfraPath, 287, kBindingFunction};
inline constexpr CheckSite kEntryRead{kInfraPath, 290, kBindingFunction};
inline constexpr CheckSite kEntryWrite{kInfraPath, 293, kBindingFunction};
inline constexpr CheckSite kEntryGetDeviceInfo{kInfraPath, 296, kBindingFunction};

inline constexpr CheckSite kTestFunctionResult{kInfraPath, 66, "Infra_TestFunction"};

// Channel layer.
inline constexpr CheckSite kReadGpioValue{kMidPath, 96, "FT_ReadGPIO"};

// I2C layer: channel functions.
inline constexpr CheckSite kGetNumChannels{kI2cPath, 155, "I2C_GetNumChannels"};
inline constexpr CheckSite kGetChannelInfo{kI2cPath, 184, "I2C_GetChannelInfo"};
inline constexpr CheckSite kOpenChannel{kI2cPath, 210, "I2C_OpenChannel"};
inline constexpr CheckSite kInitChannelConfig{kI2cPath, 239, "I2C_InitChannel"};
inline constexpr CheckSite kInitChannelHandle{kI2cPath, 240, "I2C_InitChannel"};
inline constexpr CheckSite kCloseChannel{kI2cPath, 288, "I2C_CloseChannel"};

// I2C layer: device write and read.
inline constexpr CheckSite kDeviceReadHandle{kI2cPath, 325, "I2C_DeviceRead"};
inline constexpr CheckSite kDeviceReadData{kI2cPath, 326, "I2C_DeviceRead"};
inline constexpr CheckSite kDeviceReadTransferred{kI2cPath, 327, "I2C_DeviceRead"};
inline constexpr CheckSite kDeviceWriteHandle{kI2cPath, 428, "I2C_DeviceWrite"};
inline constexpr CheckSite kDeviceWriteData{kI2cPath, 429, "I2C_DeviceWrite"};
inline constexpr CheckSite kDeviceWriteTransferred{kI2cPath, 430, "I2C_DeviceWrite"};

}  // namespace check_site
