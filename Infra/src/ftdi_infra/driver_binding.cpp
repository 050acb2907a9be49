// Loads the D2XX driver, resolves its 16 entry points and releases it again.

#include "infra.h"

void* hdll_d2xx = nullptr;
D2xxFunctionTable varFunctionPtrLst = {};

namespace {

constexpr const char* kSourcePath = "../../Infra/src/ftdi_infra";
constexpr const char* kFunction = "Init_libMPSSE";
constexpr int kModuleLoadLine = 246;

[[noreturn]] void bindingFailed(int line) {
    Infra_PrintNullExpression(kSourcePath, line, kFunction);
    Infra_ExitProcess(1);
}

// Looks one entry point up and stores it in its slot; a missing name ends the process.
template <typename EntryPoint>
void resolve(EntryPoint& slot, const char* name, int line) {
    void* address = Infra_FindDriverEntry(hdll_d2xx, name);
    if (address == nullptr) bindingFailed(line);
    slot = reinterpret_cast<EntryPoint>(address);
}

}  // namespace

extern "C" TAVREL_API void Init_libMPSSE(void) {
    hdll_d2xx = Infra_LoadDriverModule();
    if (hdll_d2xx == nullptr) bindingFailed(kModuleLoadLine);

    D2xxFunctionTable& t = varFunctionPtrLst;
    resolve(t.FT_GetLibraryVersion, "FT_GetLibraryVersion", 250);
    resolve(t.FT_CreateDeviceInfoList, "FT_CreateDeviceInfoList", 253);
    resolve(t.FT_GetDeviceInfoList, "FT_GetDeviceInfoList", 257);
    resolve(t.FT_Open, "FT_Open", 260);
    resolve(t.FT_Close, "FT_Close", 263);
    resolve(t.FT_ResetDevice, "FT_ResetDevice", 266);
    resolve(t.FT_Purge, "FT_Purge", 269);
    resolve(t.FT_SetUSBParameters, "FT_SetUSBParameters", 272);
    resolve(t.FT_SetChars, "FT_SetChars", 275);
    resolve(t.FT_SetTimeouts, "FT_SetTimeouts", 278);
    resolve(t.FT_SetLatencyTimer, "FT_SetLatencyTimer", 281);
    resolve(t.FT_SetBitMode, "FT_SetBitMode", 284);
    resolve(t.FT_GetQueueStatus, "FT_GetQueueStatus", 287);
    resolve(t.FT_Read, "FT_Read", 290);
    resolve(t.FT_Write, "FT_Write", 293);
    resolve(t.FT_GetDeviceInfo, "FT_GetDeviceInfo", 296);
}

extern "C" TAVREL_API void Cleanup_libMPSSE(void) {
    // One release per call; the handle and the table stay for the next Init.
    if (hdll_d2xx != nullptr) Infra_ReleaseDriverModule(hdll_d2xx);
}
