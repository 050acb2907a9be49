// Small helpers of the channel layer's own driver calls.
#pragma once

#include <cstdint>

#include "infra.h"

namespace mid {

// Writes one MPSSE command straight to the driver. The count written is not
// compared with the command's length.
inline FT_STATUS writeCommand(FT_HANDLE handle, const uint8_t* bytes, uint32_t length) {
    uint32_t written = 0;
    return varFunctionPtrLst.FT_Write(handle, bytes, length, &written);
}

// Passes a failing status through the debug hook and hands it back.
inline FT_STATUS failed(FT_STATUS status) {
    Infra_DbgPrintStatus(status);
    return status;
}

}  // namespace mid
