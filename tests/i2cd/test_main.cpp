// The daemon tests' main: the in-process half of the tests reaches the
// adapter in this process, with the same scenario as the daemons they start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "daemon_harness.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string folder = i2cd_test::make_folder();
    i2cd_test::write_file(folder + "/scenario.json", i2cd_test::kScenario);
    setenv("VD2XX_SCENARIO", (folder + "/scenario.json").c_str(), 1);
    return RUN_ALL_TESTS();
}
