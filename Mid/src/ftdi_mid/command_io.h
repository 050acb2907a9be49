// Small helpers of the channel layer's own driver calls.
#pragma once

#include <cstdint>

#include "handle_record.h"
#include "infra.h"

// Declared in mid.h.
FT_STATUS Mid_AfterDriverFailure(FT_HANDLE handle, FT_STATUS status);

namespace mid {

// Every driver call on an open handle but its close goes through here. On a
// handle whose chip is known to be unplugged nothing is called and
// I2C_STATUS_UNPLUGGED comes back at once; a call that fails may find the
// chip gone (Mid_AfterDriverFailure).
template <typename Call>
FT_STATUS onChip(FT_HANDLE handle, Call call) {
    if (Mid_KnownUnplugged(handle)) return I2C_STATUS_UNPLUGGED;
    const FT_STATUS status = call();
    return status == FT_OK ? FT_OK : Mid_AfterDriverFailure(handle, status);
}

// The driver's read and write. The count that comes back is bounded by the
// size handed over: a driver that reports more bytes delivered than the
// buffer holds, or more taken than it was given, has moved at most that many.
// Callers that compare the count with the size still see a short transfer.
inline FT_STATUS readBytes(FT_HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* delivered) {
    const FT_STATUS status =
        onChip(handle, [&] { return varFunctionPtrLst.FT_Read(handle, buffer, size, delivered); });
    if (*delivered > size) *delivered = size;
    return status;
}

inline FT_STATUS writeBytes(FT_HANDLE handle, const uint8_t* bytes, uint32_t size,
                            uint32_t* taken) {
    const FT_STATUS status =
        onChip(handle, [&] { return varFunctionPtrLst.FT_Write(handle, bytes, size, taken); });
    if (*taken > size) *taken = size;
    // What reached the engine of a write that failed or was cut is not
    // known to end between two commands.
    if (status != FT_OK || *taken != size) Mid_NoteEngineUnsure(handle);
    return status;
}

// Writes one MPSSE command straight to the driver. The count written is not
// compared with the command's length.
inline FT_STATUS writeCommand(FT_HANDLE handle, const uint8_t* bytes, uint32_t length) {
    uint32_t written = 0;
    return writeBytes(handle, bytes, length, &written);
}

// Passes a failing status through the debug hook and hands it back.
inline FT_STATUS failed(FT_STATUS status) {
    Infra_DbgPrintStatus(status);
    return status;
}

}  // namespace mid
