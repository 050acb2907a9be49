// The library built as tavrel_i2c.dll, loaded by a program as any client would:
// loading it loads the driver (its DllMain), its public functions work, and
// unloading it releases the driver again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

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

TEST(LibraryDll, LoadingItBindsTheDriverAndUnloadingItReleasesIt) {
    ASSERT_FALSE(driverLoaded());
    HMODULE library =
        LoadLibraryExA("tavrel_i2c.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(driverLoaded()) << "process attach loads the driver";

    auto testFunction = exported<FT_STATUS (*)(int32_t, int32_t*)>(library, "Infra_TestFunction");
    auto numChannels = exported<FT_STATUS (*)(uint32_t*)>(library, "I2C_GetNumChannels");
    auto channelInfo =
        exported<FT_STATUS (*)(uint32_t, ChannelInfo*)>(library, "I2C_GetChannelInfo");
    ASSERT_NE(testFunction, nullptr);
    ASSERT_NE(numChannels, nullptr);
    ASSERT_NE(channelInfo, nullptr);

    int32_t sum = 0;
    EXPECT_EQ(testFunction(5, &sum), FT_OK);
    EXPECT_EQ(sum, 105);

    // The adapter's default: one type 8 channel.
    uint32_t channels = 0;
    EXPECT_EQ(numChannels(&channels), FT_OK);
    EXPECT_EQ(channels, 1u);
    ChannelInfo info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(channelInfo(0, &info), FT_OK);
    EXPECT_EQ(info.Type, 8u);
    EXPECT_EQ(info.ftHandle, nullptr);

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(driverLoaded()) << "process detach releases the driver";
}

}  // namespace
