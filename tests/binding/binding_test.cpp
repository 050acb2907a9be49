// The driver binding: reference counting on the driver module, the entry-point
// table, and the small infrastructure functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "infra.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Whether the driver module is still loaded, without keeping a reference.
bool driverLoaded() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "ftd2xx.dll",
                              &module) != 0;
#else
    void* module = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
#endif
}

// The address that the loader gives for a name in the loaded driver.
const void* driverEntry(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(hdll_d2xx), name));
#else
    return dlsym(hdll_d2xx, name);
#endif
}

TEST(DriverBinding, EveryInitTakesOneReferenceAndEveryCleanupGivesOneBack) {
    ASSERT_TRUE(driverLoaded()) << "the static constructor loads the driver";
    Cleanup_libMPSSE();
    EXPECT_FALSE(driverLoaded()) << "the static constructor took exactly one reference";

    Init_libMPSSE();
    Init_libMPSSE();
    Cleanup_libMPSSE();
    EXPECT_TRUE(driverLoaded());
    Cleanup_libMPSSE();
    EXPECT_FALSE(driverLoaded()) << "two loads, two releases: fully released";

    Init_libMPSSE();  // the reference that the static destructor gives back
    EXPECT_TRUE(driverLoaded());
}

// A test may end with a heap failure still planned; the load and the release
// at process exit take nothing from the library's heap, so they are not hit.
TEST(DriverBinding, LoadAndReleaseTakeNothingFromTheLibraryHeap) {
    const unsigned allocations = Infra_AllocationCount();
    Infra_FailNthAllocation(1);
    Init_libMPSSE();
    EXPECT_TRUE(driverLoaded());
    Cleanup_libMPSSE();
    EXPECT_TRUE(driverLoaded()) << "the static constructor's reference is still held";
    Cleanup_libMPSSE();
    EXPECT_FALSE(driverLoaded());
    Init_libMPSSE();  // the reference that the static destructor gives back
    EXPECT_TRUE(driverLoaded());
    EXPECT_EQ(Infra_AllocationCount(), allocations);
    Infra_FailNthAllocation(0);
}

TEST(DriverBinding, CleanupWithoutAModuleDoesNothing) {
    void* const loaded = std::exchange(hdll_d2xx, nullptr);
    Cleanup_libMPSSE();
    hdll_d2xx = loaded;
    EXPECT_TRUE(driverLoaded());
}

TEST(DriverBinding, EachSlotHoldsTheEntryPointOfItsName) {
    const D2xxFunctionTable& t = varFunctionPtrLst;
    const std::vector<std::pair<const char*, const void*>> slots = {
        {"FT_GetLibraryVersion", reinterpret_cast<const void*>(t.FT_GetLibraryVersion)},
        {"FT_CreateDeviceInfoList", reinterpret_cast<const void*>(t.FT_CreateDeviceInfoList)},
        {"FT_GetDeviceInfoList", reinterpret_cast<const void*>(t.FT_GetDeviceInfoList)},
        {"FT_Open", reinterpret_cast<const void*>(t.FT_Open)},
        {"FT_Close", reinterpret_cast<const void*>(t.FT_Close)},
        {"FT_ResetDevice", reinterpret_cast<const void*>(t.FT_ResetDevice)},
        {"FT_Purge", reinterpret_cast<const void*>(t.FT_Purge)},
        {"FT_SetUSBParameters", reinterpret_cast<const void*>(t.FT_SetUSBParameters)},
        {"FT_SetChars", reinterpret_cast<const void*>(t.FT_SetChars)},
        {"FT_SetTimeouts", reinterpret_cast<const void*>(t.FT_SetTimeouts)},
        {"FT_SetLatencyTimer", reinterpret_cast<const void*>(t.FT_SetLatencyTimer)},
        {"FT_SetBitMode", reinterpret_cast<const void*>(t.FT_SetBitMode)},
        {"FT_GetQueueStatus", reinterpret_cast<const void*>(t.FT_GetQueueStatus)},
        {"FT_Read", reinterpret_cast<const void*>(t.FT_Read)},
        {"FT_Write", reinterpret_cast<const void*>(t.FT_Write)},
        {"FT_GetDeviceInfo", reinterpret_cast<const void*>(t.FT_GetDeviceInfo)},
    };
    static_assert(sizeof(D2xxFunctionTable) == 16 * sizeof(void*));
    for (const auto& [name, address] : slots) {
        EXPECT_EQ(address, driverEntry(name)) << name;
    }
}

TEST(Infrastructure, TestFunctionAddsOneHundredIn32Bits) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {5, 105}, {-100, 0}, {0, 100}, {INT32_MAX, INT32_MIN + 99}};
    for (const auto& [value, expected] : cases) {
        int32_t result = 0;
        EXPECT_EQ(Infra_TestFunction(value, &result), FT_OK);
        EXPECT_EQ(result, expected) << value;
    }
}

TEST(Infrastructure, DelayReturnsOtherError) {
    EXPECT_EQ(Infra_Delay(), FT_OTHER_ERROR);
}

}  // namespace
