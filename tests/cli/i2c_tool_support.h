// Helpers of the tavrel-i2c tests: runs of the program, scenarios written
// inline, and what a run's bus transcript shows.
#pragma once

#include <string>
#include <vector>

#include "tool_run.h"

namespace cli {

// tavrel-i2c with these arguments against the adapter (a scenario file under
// tests/cli/scenarios, or a scenario given as text).
ToolRun i2c(std::vector<std::string> args, std::string scenarioFile = "",
            std::string scenarioJson = "");

// A scenario of one channel of the chip type with the bus devices given as
// JSON objects, the timing check on.
std::string oneChannel(unsigned type, const std::string& busDevices);

// The transcript's warnings (an I2C_Transfer stream must cause none). On a bus
// whose SDA a device holds low the chip's idle level (SDA driven high) meets
// it: `stuckSda` leaves out that contention, which the scenario causes.
std::vector<std::string> warningsIn(const std::string& transcript, bool stuckSda = false);

// The transcript's events other than notes and warnings.
std::vector<std::string> busEventsIn(const std::string& transcript);

// Whether the bus was left free: every start was followed by a stop.
bool busLeftFree(const std::string& transcript);

// The last event of upper pin `pin` ("upper0 low", "upper0 high"), or "" without one.
std::string lastPowerEvent(const std::string& transcript, unsigned pin = 0);

// The golden file tests/cli/golden/tavrel-i2c/<name>.out.
std::string i2cGolden(const std::string& name);

}  // namespace cli
