// The eight upper GPIO pins of an MPSSE channel.
#include <cstdint>

#include "infra.h"
#include "mid.h"
#include "mpsse_commands.h"

extern "C" TAVREL_API FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint8_t dir, uint8_t value) {
    // The value goes before the direction on the wire.
    const uint8_t command[] = {MPSSE_SET_HIGH_PINS, value, dir};
    uint32_t written = 0;
    return varFunctionPtrLst.FT_Write(handle, command, sizeof command, &written);
}

extern "C" TAVREL_API FT_STATUS FT_ReadGPIO(FT_HANDLE handle, uint8_t* value) {
    const uint8_t command[] = {MPSSE_READ_HIGH_PINS, MPSSE_SEND_IMMEDIATE};
    uint32_t written = 0;
    FT_STATUS status = varFunctionPtrLst.FT_Write(handle, command, sizeof command, &written);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }

    // Whatever byte waits first in the receive queue is taken as the answer.
    uint8_t levels = 0;  // stays 0 when the read times out without a byte
    uint32_t delivered = 0;
    status = varFunctionPtrLst.FT_Read(handle, &levels, 1, &delivered);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    *value = delivered == 1 ? levels : 0;
    return delivered == 1 ? FT_OK : FT_IO_ERROR;
}
