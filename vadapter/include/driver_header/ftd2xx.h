/*
 * ftd2xx.h - stand-in for the D2XX driver's own C header, with what programs
 * see of the real one: its guard, FT_HANDLE and FT_STATUS, the status names
 * and values of one unnamed enum, FT_SUCCESS, the device record and the
 * entry points, declared WINAPI. On Windows the type names come from the
 * system's headers, on Linux from the WinTypes.h beside this file.
 *
 * The tests compile it together with tavrel_i2c.h, in either order, to show
 * that a program may use both. Nothing links against it.
 */
#ifndef FTD2XX_H
#define FTD2XX_H

#ifdef _WIN32
#include <windows.h>
#else
#include "WinTypes.h"
#endif

typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;

enum {
    FT_OK,
    FT_INVALID_HANDLE,
    FT_DEVICE_NOT_FOUND,
    FT_DEVICE_NOT_OPENED,
    FT_IO_ERROR,
    FT_INSUFFICIENT_RESOURCES,
    FT_INVALID_PARAMETER,
    FT_INVALID_BAUD_RATE,
    FT_DEVICE_NOT_OPENED_FOR_ERASE,
    FT_DEVICE_NOT_OPENED_FOR_WRITE,
    FT_FAILED_TO_WRITE_DEVICE,
    FT_EEPROM_READ_FAILED,
    FT_EEPROM_WRITE_FAILED,
    FT_EEPROM_ERASE_FAILED,
    FT_EEPROM_NOT_PRESENT,
    FT_EEPROM_NOT_PROGRAMMED,
    FT_INVALID_ARGS,
    FT_NOT_SUPPORTED,
    FT_OTHER_ERROR,
    FT_DEVICE_LIST_NOT_READY
};

#define FT_SUCCESS(status) ((status) == FT_OK)

typedef struct ft_device_list_info_node {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

#ifdef __cplusplus
extern "C" {
#endif

FT_STATUS WINAPI FT_GetLibraryVersion(DWORD* version);
FT_STATUS WINAPI FT_CreateDeviceInfoList(DWORD* numDevices);
FT_STATUS WINAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevices);
FT_STATUS WINAPI FT_Open(int deviceNumber, FT_HANDLE* handle);
FT_STATUS WINAPI FT_Close(FT_HANDLE handle);
FT_STATUS WINAPI FT_ResetDevice(FT_HANDLE handle);
FT_STATUS WINAPI FT_Purge(FT_HANDLE handle, ULONG mask);
FT_STATUS WINAPI FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize);
FT_STATUS WINAPI FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                             UCHAR errorEnable);
FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout);
FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms);
FT_STATUS WINAPI FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting);
FT_STATUS WINAPI FT_Read(FT_HANDLE handle, PVOID buffer, DWORD bytesToRead, DWORD* bytesReturned);
FT_STATUS WINAPI FT_Write(FT_HANDLE handle, PVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten);
FT_STATUS WINAPI FT_GetDeviceInfo(FT_HANDLE handle, DWORD* type, DWORD* id, char* serialNumber,
                                  char* description, PVOID reserved);

#ifdef __cplusplus
}
#endif

#endif /* FTD2XX_H */
