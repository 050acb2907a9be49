// The D2XX driver's 16 entry points, as the stand-in drivers define them. A
// stand-in's definitions must match these declarations (types and calling
// convention), or it does not compile. A program that calls the entry points
// through addresses it looked up declares them in its own way and leaves
// this file out.
#pragma once

#include <cstdint>

#include "d2xx_interface.h"

// Exported by name: on Windows each module says how (a module definition
// file, or dllexport at the definitions); elsewhere through default
// visibility, which a version script may narrow.
#if defined(_WIN32)
#define D2XX_STANDIN_ENTRY extern "C"
#else
#define D2XX_STANDIN_ENTRY extern "C" __attribute__((visibility("default")))
#endif

D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_GetLibraryVersion(uint32_t* version);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_CreateDeviceInfoList(uint32_t* count);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_GetDeviceInfoList(d2xx::DeviceRecord* list,
                                                                       uint32_t* count);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_Open(int deviceNumber, d2xx::Handle* handle);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_Close(d2xx::Handle handle);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_ResetDevice(d2xx::Handle handle);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_Purge(d2xx::Handle handle, uint32_t mask);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_SetUSBParameters(d2xx::Handle handle,
                                                                      uint32_t inSize,
                                                                      uint32_t outSize);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_SetChars(d2xx::Handle handle,
                                                              uint8_t eventChar,
                                                              uint8_t eventEnable,
                                                              uint8_t errorChar,
                                                              uint8_t errorEnable);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_SetTimeouts(d2xx::Handle handle,
                                                                 uint32_t readMs, uint32_t writeMs);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_SetLatencyTimer(d2xx::Handle handle,
                                                                     uint8_t ms);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_SetBitMode(d2xx::Handle handle, uint8_t mask,
                                                                uint8_t mode);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_GetQueueStatus(d2xx::Handle handle,
                                                                    uint32_t* waiting);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_Read(d2xx::Handle handle, void* buffer,
                                                          uint32_t wanted, uint32_t* got);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_Write(d2xx::Handle handle, void* buffer,
                                                           uint32_t count, uint32_t* sent);
D2XX_STANDIN_ENTRY d2xx::Status D2XX_STANDIN_CALL FT_GetDeviceInfo(d2xx::Handle handle,
                                                                   uint32_t* type, uint32_t* id,
                                                                   char* serial, char* description,
                                                                   void* reserved);
