// The library built as tavrel_i2c.dll, loaded by a program as any client
// would. Beside the adapter (dll_test): loading it loads nothing (DllMain
// must not), the first call binds the driver, its public functions work, and
// unloading it releases the driver again. In a folder without a driver
// (dll_no_driver_test, TAVREL_DLL_WITHOUT_DRIVER): the process goes on,
// nothing is printed, the functions answer I2C_STATUS_NO_DRIVER and
// I2C_DriverError names the file looked for and the kind of DLL the program
// needs. Beside a driver DLL of the other kind (a 64-bit DLL for the 32-bit
// program, or the reverse: dll_other_kind_test, TAVREL_DLL_OTHER_KIND) the
// same, and I2C_DriverError says that the DLL found is of the wrong kind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tavrel_i2c.h"

namespace {

bool driverLoaded() {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "ftd2xx.dll",
                              &module) != 0;
}

template <typename Function>
Function exported(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

#define TAVREL_FUNCTION(library, name) exported<decltype(&name)>(library, #name)

HMODULE loadLibrary() {
    return LoadLibraryExA("tavrel_i2c.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

#if !defined(TAVREL_DLL_WITHOUT_DRIVER)

TEST(LibraryDll, TheFirstCallBindsTheDriverAndUnloadingReleasesIt) {
    ASSERT_FALSE(driverLoaded());
    HMODULE library = loadLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(driverLoaded()) << "process attach loads nothing";

    auto testFunction = TAVREL_FUNCTION(library, Infra_TestFunction);
    auto numChannels = TAVREL_FUNCTION(library, I2C_GetNumChannels);
    auto channelInfo = TAVREL_FUNCTION(library, I2C_GetChannelInfo);
    auto driverError = TAVREL_FUNCTION(library, I2C_DriverError);
    ASSERT_NE(testFunction, nullptr);
    ASSERT_NE(numChannels, nullptr);
    ASSERT_NE(channelInfo, nullptr);
    ASSERT_NE(driverError, nullptr);

    int32_t sum = 0;
    EXPECT_EQ(testFunction(5, &sum), FT_OK);
    EXPECT_EQ(sum, 105);

    // The adapter's default: one type 8 channel.
    uint32_t channels = 0;
    EXPECT_EQ(numChannels(&channels), FT_OK);
    EXPECT_TRUE(driverLoaded()) << "the first call binds the driver";
    EXPECT_EQ(driverError(), nullptr);
    EXPECT_EQ(channels, 1u);
    ChannelInfo info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(channelInfo(0, &info), FT_OK);
    EXPECT_EQ(info.Type, 8u);
    EXPECT_EQ(info.ftHandle, nullptr);

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(driverLoaded()) << "process detach releases the driver";
}

#else

TEST(LibraryDllWithoutDriver, EveryFunctionAnswersNoDriverAndNothingIsPrinted) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    HMODULE library = loadLibrary();
    ASSERT_NE(library, nullptr);
    uint32_t channels = 77;
    const FT_STATUS counted = TAVREL_FUNCTION(library, I2C_GetNumChannels)(&channels);
    const FT_STATUS nullInfo = TAVREL_FUNCTION(library, I2C_GetChannelInfo)(0, nullptr);
    uint8_t byte = 0x5A;
    const FT_STATUS read = TAVREL_FUNCTION(library, FT_ReadGPIO)(nullptr, &byte);
    const char* why = TAVREL_FUNCTION(library, I2C_DriverError)();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(counted, I2C_STATUS_NO_DRIVER);
    EXPECT_EQ(nullInfo, I2C_STATUS_NO_DRIVER);
    EXPECT_EQ(read, I2C_STATUS_NO_DRIVER);
    EXPECT_EQ(channels, 77u);
    EXPECT_EQ(byte, 0x5A);
    ASSERT_NE(why, nullptr);
    // The cause and the kind of DLL this program needs, not the bare error number.
    const std::string needs =
        sizeof(void*) == 8
            ? "this 64-bit program needs the 64-bit DLL of the D2XX driver (in the system folder)"
            : "this 32-bit program needs the 32-bit DLL of the D2XX driver (on 64-bit Windows in "
              "the 32-bit system folder)";
    const std::string kind = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    const std::string prefix =
        "the D2XX driver ftd2xx.dll cannot be loaded from the program's folder or the system "
        "directory: ";
#if defined(TAVREL_DLL_OTHER_KIND)
    EXPECT_EQ(why, prefix + "Windows error 193: the ftd2xx.dll found is not a " + kind +
                       " DLL (a DLL of the other kind, or no DLL at all); " + needs);
#else
    EXPECT_EQ(
        why, prefix + "Windows error 126: ftd2xx.dll is not there, or a DLL it needs is missing; " +
                 needs);
#endif
    EXPECT_FALSE(driverLoaded());
    EXPECT_TRUE(FreeLibrary(library));
}

#endif

}  // namespace
