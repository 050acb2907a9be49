// Loads the D2XX driver, resolves its 16 entry points and releases it again.

#include "infra.h"

void* hdll_d2xx = nullptr;
D2xxFunctionTable varFunctionPtrLst = {};

namespace {

// Looks one entry point up into its slot of `binding`'s own table. Once a
// name is missing nothing more is looked up.
template <typename EntryPoint>
void resolve(DriverBinding& binding, EntryPoint& slot, const char* name, const CheckSite& site) {
    if (binding.failedAt != nullptr) return;
    void* address = Infra_FindDriverEntry(binding.module, name);
    if (address == nullptr) {
        binding.failedAt = &site;
        binding.missingEntry = name;
        return;
    }
    slot = reinterpret_cast<EntryPoint>(address);
}

}  // namespace

DriverBinding Infra_BindDriver(void) {
    DriverBinding binding{};
    binding.module = Infra_LoadDriverModule();
    if (binding.module == nullptr) {
        Infra_DriverLoadReason(binding.loadReason, sizeof binding.loadReason);
        binding.failedAt = &check_site::kDriverModule;
        return binding;
    }

    D2xxFunctionTable& t = binding.table;
    resolve(binding, t.FT_GetLibraryVersion, "FT_GetLibraryVersion",
            check_site::kEntryGetLibraryVersion);
    resolve(binding, t.FT_CreateDeviceInfoList, "FT_CreateDeviceInfoList",
            check_site::kEntryCreateDeviceInfoList);
    resolve(binding, t.FT_GetDeviceInfoList, "FT_GetDeviceInfoList",
            check_site::kEntryGetDeviceInfoList);
    resolve(binding, t.FT_Open, "FT_Open", check_site::kEntryOpen);
    resolve(binding, t.FT_Close, "FT_Close", check_site::kEntryClose);
    resolve(binding, t.FT_ResetDevice, "FT_ResetDevice", check_site::kEntryResetDevice);
    resolve(binding, t.FT_Purge, "FT_Purge", check_site::kEntryPurge);
    resolve(binding, t.FT_SetUSBParameters, "FT_SetUSBParameters",
            check_site::kEntrySetUSBParameters);
    resolve(binding, t.FT_SetChars, "FT_SetChars", check_site::kEntrySetChars);
    resolve(binding, t.FT_SetTimeouts, "FT_SetTimeouts", check_site::kEntrySetTimeouts);
    resolve(binding, t.FT_SetLatencyTimer, "FT_SetLatencyTimer", check_site::kEntrySetLatencyTimer);
    resolve(binding, t.FT_SetBitMode, "FT_SetBitMode", check_site::kEntrySetBitMode);
    resolve(binding, t.FT_GetQueueStatus, "FT_GetQueueStatus", check_site::kEntryGetQueueStatus);
    resolve(binding, t.FT_Read, "FT_Read", check_site::kEntryRead);
    resolve(binding, t.FT_Write, "FT_Write", check_site::kEntryWrite);
    resolve(binding, t.FT_GetDeviceInfo, "FT_GetDeviceInfo", check_site::kEntryGetDeviceInfo);
    return binding;
}

// The tool's contract, in every build: a driver that is missing or lacks an
// entry point ends the process with the failure line of the step that failed.
extern "C" TAVREL_API void Init_libMPSSE(void) {
    const DriverBinding binding = Infra_BindDriver();
    if (binding.failedAt != nullptr) {
        Infra_PrintNullExpression(*binding.failedAt);
        Infra_ExitProcess(1);
    }
    Infra_PublishDriver(binding);
}

extern "C" TAVREL_API void Cleanup_libMPSSE(void) {
    // One release per call; the handle and the table stay for the next Init.
    if (hdll_d2xx != nullptr) Infra_ReleaseDriverModule(hdll_d2xx);
}
