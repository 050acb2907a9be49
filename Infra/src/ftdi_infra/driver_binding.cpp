// Loads the D2XX driver, resolves its 16 entry points and releases it again.

#include "infra.h"

void* hdll_d2xx = nullptr;
D2xxFunctionTable varFunctionPtrLst = {};

namespace {

[[noreturn]] void bindingFailed(const CheckSite& site) {
    Infra_PrintNullExpression(site);
    Infra_ExitProcess(1);
}

// Looks one entry point up and stores it in its slot; a missing name ends the process.
template <typename EntryPoint>
void resolve(EntryPoint& slot, const char* name, const CheckSite& site) {
    void* address = Infra_FindDriverEntry(hdll_d2xx, name);
    if (address == nullptr) bindingFailed(site);
    slot = reinterpret_cast<EntryPoint>(address);
}

}  // namespace

extern "C" TAVREL_API void Init_libMPSSE(void) {
    hdll_d2xx = Infra_LoadDriverModule();
    if (hdll_d2xx == nullptr) bindingFailed(check_site::kDriverModule);

    D2xxFunctionTable& t = varFunctionPtrLst;
    resolve(t.FT_GetLibraryVersion, "FT_GetLibraryVersion", check_site::kEntryGetLibraryVersion);
    resolve(t.FT_CreateDeviceInfoList, "FT_CreateDeviceInfoList",
            check_site::kEntryCreateDeviceInfoList);
    resolve(t.FT_GetDeviceInfoList, "FT_GetDeviceInfoList", check_site::kEntryGetDeviceInfoList);
    resolve(t.FT_Open, "FT_Open", check_site::kEntryOpen);
    resolve(t.FT_Close, "FT_Close", check_site::kEntryClose);
    resolve(t.FT_ResetDevice, "FT_ResetDevice", check_site::kEntryResetDevice);
    resolve(t.FT_Purge, "FT_Purge", check_site::kEntryPurge);
    resolve(t.FT_SetUSBParameters, "FT_SetUSBParameters", check_site::kEntrySetUSBParameters);
    resolve(t.FT_SetChars, "FT_SetChars", check_site::kEntrySetChars);
    resolve(t.FT_SetTimeouts, "FT_SetTimeouts", check_site::kEntrySetTimeouts);
    resolve(t.FT_SetLatencyTimer, "FT_SetLatencyTimer", check_site::kEntrySetLatencyTimer);
    resolve(t.FT_SetBitMode, "FT_SetBitMode", check_site::kEntrySetBitMode);
    resolve(t.FT_GetQueueStatus, "FT_GetQueueStatus", check_site::kEntryGetQueueStatus);
    resolve(t.FT_Read, "FT_Read", check_site::kEntryRead);
    resolve(t.FT_Write, "FT_Write", check_site::kEntryWrite);
    resolve(t.FT_GetDeviceInfo, "FT_GetDeviceInfo", check_site::kEntryGetDeviceInfo);
}

extern "C" TAVREL_API void Cleanup_libMPSSE(void) {
    // One release per call; the handle and the table stay for the next Init.
    if (hdll_d2xx != nullptr) Infra_ReleaseDriverModule(hdll_d2xx);
}
