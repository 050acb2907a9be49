/*
 * What a program that includes both the driver's header and tavrel_i2c.h
 * relies on, checked at compile time: one FT_STATUS, FT_HANDLE and status
 * name set (the driver's), the library's record as the driver's record, and
 * calls of both the library and the driver with the same variables.
 * CHECKED(name) makes each translation unit's function names its own.
 */
#include <stddef.h>

#ifdef __cplusplus
#define HEADER_CHECK(condition, message) static_assert(condition, message)
#else
#define HEADER_CHECK(condition, message) _Static_assert(condition, message)
#endif

#ifdef FT_OK
#error "the library's status macros hide the driver's status names"
#endif

HEADER_CHECK(sizeof(FT_STATUS) == 4, "a status is 32 bits");
HEADER_CHECK(FT_OK == 0 && FT_INVALID_HANDLE == 1 && FT_INSUFFICIENT_RESOURCES == 5 &&
                 FT_NOT_SUPPORTED == 17 && FT_DEVICE_LIST_NOT_READY == 19,
             "the driver's status values");
HEADER_CHECK(sizeof(ChannelInfo) == sizeof(FT_DEVICE_LIST_INFO_NODE), "one device record");
HEADER_CHECK(offsetof(ChannelInfo, ftHandle) == offsetof(FT_DEVICE_LIST_INFO_NODE, ftHandle),
             "one device record");

/* Opens channel 0 through the library and lists the driver's devices into
 * records that the library fills too; never called. */
FT_STATUS CHECKED(openAndList)(FT_DEVICE_LIST_INFO_NODE* records, DWORD room) {
    FT_HANDLE handle = NULL;
    uint32_t channels = 0;
    FT_STATUS status = I2C_GetNumChannels(&channels);
    if (FT_SUCCESS(status)) status = I2C_GetChannelInfo(0, &records[0]);
    if (FT_SUCCESS(status)) status = I2C_OpenChannel(0, &handle);
    if (FT_SUCCESS(status)) status = FT_GetDeviceInfoList(records, &room);
    if (status == FT_DEVICE_NOT_OPENED) status = FT_OTHER_ERROR;
    if (FT_SUCCESS(status)) status = FT_SetLatencyTimer(handle, 2);
    if (FT_SUCCESS(status)) status = FT_WriteGPIO(handle, 0x01, 0x01);
    if (handle != NULL) I2C_CloseChannel(handle);
    return status;
}
