// The shared library loaded by a program as any host loads it, run by CTest
// with three search paths for the driver (tests/binding/CMakeLists.txt): no
// driver, the adapter lacking FT_SetChars (TAVREL_MISSING_ENTRY), and the
// adapter. Without the driver the host keeps running, nothing is printed,
// every function answers I2C_STATUS_NO_DRIVER and I2C_DriverError says why.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tavrel_i2c.h"

namespace {

// Whether the driver module is loaded in this process, without keeping a reference.
bool driverLoaded() {
    void* module = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

template <typename Function>
Function exported(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

// The library, loaded once for the process; what its load printed.
struct Loaded {
    void* library = nullptr;
    std::string out;
    std::string err;
};

const Loaded& loaded() {
    static const Loaded once = [] {
        Loaded result;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        result.library = dlopen(TAVREL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        result.err = testing::internal::GetCapturedStderr();
        result.out = testing::internal::GetCapturedStdout();
        return result;
    }();
    return once;
}

#define TAVREL_FUNCTION(name) exported<decltype(&name)>(loaded().library, #name)

TEST(LibraryWithoutDriver, EveryFunctionAnswersNoDriverAndNothingIsPrinted) {
    ASSERT_NE(loaded().library, nullptr) << dlerror();
    EXPECT_EQ(loaded().out, "") << "loading the library printed";
    EXPECT_EQ(loaded().err, "") << "loading the library printed";
    EXPECT_FALSE(driverLoaded()) << "a driver that cannot be bound is not kept loaded";

    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1234);  // never opened: must not be used
    uint32_t count = 77;
    ChannelInfo info;
    std::memset(&info, 0xA5, sizeof info);
    ChannelConf conf = {100000, 2, 0};
    uint8_t byte = 0x5A;
    uint32_t transferred = 77;
    I2C_Message message = {0x50, I2C_MSG_READ, 1, &byte};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    struct Call {
        const char* name;
        FT_STATUS status;
    };
    // Null arguments too: the driver's absence is answered before any
    // argument check, which would print.
    const Call calls[] = {
        {"I2C_GetNumChannels", TAVREL_FUNCTION(I2C_GetNumChannels)(&count)},
        {"I2C_GetNumChannels(null)", TAVREL_FUNCTION(I2C_GetNumChannels)(nullptr)},
        {"I2C_GetChannelInfo", TAVREL_FUNCTION(I2C_GetChannelInfo)(0, &info)},
        {"I2C_GetChannelInfo(null)", TAVREL_FUNCTION(I2C_GetChannelInfo)(0, nullptr)},
        {"I2C_OpenChannel", TAVREL_FUNCTION(I2C_OpenChannel)(0, &handle)},
        {"I2C_InitChannel", TAVREL_FUNCTION(I2C_InitChannel)(handle, &conf)},
        {"I2C_InitChannel(null)", TAVREL_FUNCTION(I2C_InitChannel)(nullptr, nullptr)},
        {"I2C_DeviceWrite", TAVREL_FUNCTION(I2C_DeviceWrite)(handle, 0x50, 1, &byte, &transferred,
                                                             XFER_START_BIT | XFER_STOP_BIT)},
        {"I2C_DeviceRead", TAVREL_FUNCTION(I2C_DeviceRead)(handle, 0x50, 1, &byte, &transferred,
                                                           XFER_START_BIT | XFER_STOP_BIT)},
        {"I2C_DeviceRead(null)",
         TAVREL_FUNCTION(I2C_DeviceRead)(nullptr, 0x50, 1, nullptr, nullptr, 0)},
        {"I2C_Transfer", TAVREL_FUNCTION(I2C_Transfer)(handle, &message, 1, &count)},
        {"FT_WriteGPIO", TAVREL_FUNCTION(FT_WriteGPIO)(handle, 0xFF, 0x01)},
        {"FT_ReadGPIO", TAVREL_FUNCTION(FT_ReadGPIO)(handle, &byte)},
        {"FT_ReadGPIO(null)", TAVREL_FUNCTION(FT_ReadGPIO)(handle, nullptr)},
        {"I2C_BusChannel", TAVREL_FUNCTION(I2C_BusChannel)(0, &count)},
        {"I2C_FindBus(null)", TAVREL_FUNCTION(I2C_FindBus)(nullptr, nullptr)},
        {"I2C_CloseChannel", TAVREL_FUNCTION(I2C_CloseChannel)(handle)},
    };
    TAVREL_FUNCTION(Cleanup_libMPSSE)();  // no reference held: nothing to give back
    const char* why = TAVREL_FUNCTION(I2C_DriverError)();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    for (const Call& call : calls)
        EXPECT_EQ(call.status, I2C_STATUS_NO_DRIVER) << call.name;
    EXPECT_EQ(handle, reinterpret_cast<FT_HANDLE>(0x1234));
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(transferred, 77u);
    EXPECT_EQ(info.Flags, 0xA5A5A5A5u);
    EXPECT_EQ(conf.clockRate, 100000u);

    ASSERT_NE(why, nullptr);
    const char* missing = std::getenv("TAVREL_MISSING_ENTRY");
    if (missing != nullptr && *missing != '\0') {
        EXPECT_EQ(std::string(why),
                  std::string("the D2XX driver libftd2xx.so lacks the entry point ") + missing);
    } else {
        const std::string expected =
            "the D2XX driver libftd2xx.so cannot be loaded from the loader's search path: ";
        EXPECT_EQ(std::string(why).rfind(expected, 0), 0u) << why;
        EXPECT_GT(std::string(why).size(), expected.size()) << "the loader's reason is given";
    }
    EXPECT_STREQ(TAVREL_FUNCTION(I2C_DriverError)(), why) << "the same answer every time";
    EXPECT_STREQ(TAVREL_FUNCTION(I2C_StatusName)(I2C_STATUS_NO_DRIVER), "I2C_STATUS_NO_DRIVER");
    EXPECT_FALSE(driverLoaded());
}

TEST(LibraryWithDriver, LoadingBindsTheDriverQuietlyAndUnloadingReleasesIt) {
    ASSERT_NE(loaded().library, nullptr) << dlerror();
    EXPECT_EQ(loaded().out, "");
    EXPECT_EQ(loaded().err, "");
    EXPECT_TRUE(driverLoaded()) << "loading the library binds the driver";
    EXPECT_EQ(TAVREL_FUNCTION(I2C_DriverError)(), nullptr);

    // The adapter's default: one type 8 channel.
    uint32_t channels = 0;
    EXPECT_EQ(TAVREL_FUNCTION(I2C_GetNumChannels)(&channels), FT_OK);
    EXPECT_EQ(channels, 1u);

    // An explicit Init takes a reference of its own, and Cleanup gives it back.
    TAVREL_FUNCTION(Init_libMPSSE)();
    TAVREL_FUNCTION(Cleanup_libMPSSE)();
    EXPECT_TRUE(driverLoaded()) << "the library's own reference stays";
    EXPECT_EQ(TAVREL_FUNCTION(I2C_GetNumChannels)(&channels), FT_OK);

    EXPECT_EQ(dlclose(loaded().library), 0);
    EXPECT_FALSE(driverLoaded()) << "unloading the library releases the driver";
}

}  // namespace
