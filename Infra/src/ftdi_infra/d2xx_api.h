// Declarations of the D2XX driver's entry points, as the library calls them.
//
// On 32-bit Windows every entry point is __stdcall and exported under its
// plain name; elsewhere it uses the platform's C convention. Statuses, counts
// and sizes are 32-bit unsigned on every platform; handles are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrel_i2c.h"

// The driver's device-list record as the library reads it: 100 bytes where a
// pointer has 4 bytes, 104 (the handle aligned to 8) where it has 8. The
// stand-in drivers state the same layout in their own header.
static_assert(offsetof(ChannelInfo, Flags) == 0);
static_assert(offsetof(ChannelInfo, Type) == 4);
static_assert(offsetof(ChannelInfo, ID) == 8);
static_assert(offsetof(ChannelInfo, LocId) == 12);
static_assert(offsetof(ChannelInfo, SerialNumber) == 16);
static_assert(offsetof(ChannelInfo, Description) == 32);
static_assert(offsetof(ChannelInfo, ftHandle) == 96);
static_assert(sizeof(ChannelInfo) == (sizeof(void*) == 4 ? 100 : 104),
              "the device record has the driver's layout");

#if defined(_WIN32) && !defined(_WIN64)
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

extern "C" {
using FT_GetLibraryVersion_t = FT_STATUS(D2XX_CALL*)(uint32_t* version);
using FT_CreateDeviceInfoList_t = FT_STATUS(D2XX_CALL*)(uint32_t* numDevices);
using FT_GetDeviceInfoList_t = FT_STATUS(D2XX_CALL*)(ChannelInfo* list, uint32_t* numDevices);
using FT_Open_t = FT_STATUS(D2XX_CALL*)(int deviceNumber, FT_HANDLE* handle);
using FT_Close_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle);
using FT_ResetDevice_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle);
using FT_Purge_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t mask);
using FT_SetUSBParameters_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t inTransferSize,
                                                    uint32_t outTransferSize);
using FT_SetChars_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t eventChar,
                                            uint8_t eventEnable, uint8_t errorChar,
                                            uint8_t errorEnable);
using FT_SetTimeouts_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t readTimeout,
                                               uint32_t writeTimeout);
using FT_SetLatencyTimer_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t ms);
using FT_SetBitMode_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint8_t mask, uint8_t mode);
using FT_GetQueueStatus_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t* bytesWaiting);
using FT_Read_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, void* buffer, uint32_t bytesToRead,
                                        uint32_t* bytesReturned);
using FT_Write_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, const void* buffer,
                                         uint32_t bytesToWrite, uint32_t* bytesWritten);
using FT_GetDeviceInfo_t = FT_STATUS(D2XX_CALL*)(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                                 char* serialNumber, char* description,
                                                 void* reserved);
}

// The driver's entry points in slot order. Filled by Init_libMPSSE; the
// channel layer makes every driver call through it.
struct D2xxFunctionTable {
    FT_GetLibraryVersion_t FT_GetLibraryVersion;
    FT_CreateDeviceInfoList_t FT_CreateDeviceInfoList;
    FT_GetDeviceInfoList_t FT_GetDeviceInfoList;
    FT_Open_t FT_Open;
    FT_Close_t FT_Close;
    FT_ResetDevice_t FT_ResetDevice;
    FT_Purge_t FT_Purge;
    FT_SetUSBParameters_t FT_SetUSBParameters;
    FT_SetChars_t FT_SetChars;
    FT_SetTimeouts_t FT_SetTimeouts;
    FT_SetLatencyTimer_t FT_SetLatencyTimer;
    FT_SetBitMode_t FT_SetBitMode;
    FT_GetQueueStatus_t FT_GetQueueStatus;
    FT_Read_t FT_Read;
    FT_Write_t FT_Write;
    FT_GetDeviceInfo_t FT_GetDeviceInfo;
};

extern D2xxFunctionTable varFunctionPtrLst;
