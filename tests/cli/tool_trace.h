// The stages of a complete `tavrel 0x28 0x31` run, where each stands in the
// tool's output, and the check that a run's output is one of the ways the
// tool's run can go: the complete run, a first or second response shown as
// failed, or the failure report of the stage that was running, after exactly
// the lines printed before that stage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool_run.h"

namespace cli {

// The stages of the run, in order, by what the tool is doing.
enum class Stage {
    Count,         // I2C_GetNumChannels
    Info,          // I2C_GetChannelInfo
    Open,          // I2C_OpenChannel
    Init,          // I2C_InitChannel
    PinOff,        // FT_WriteGPIO low, before the wait
    PinOn,         // FT_WriteGPIO high: the sensor's power-up
    CommandWrite,  // write_kelm of the enter and the new-address command
    ResponseRead,  // read_kelm after each of them
    LeaveCommand,  // write_kelm of the leave command
    FinalPinOff,   // FT_WriteGPIO low at the end
    Close,         // I2C_CloseChannel
};

const char* stageName(Stage stage);

// One stage of one run: CommandWrite and ResponseRead come twice (instance 1, 2).
struct StageInstance {
    Stage stage;
    int instance = 1;
    bool operator==(const StageInstance&) const = default;
};

std::string describe(const StageInstance& at);

// The failure report of the status check of a stage, as the tool prints it.
std::string failureReport(const StageInstance& at, unsigned status);

// The output of a complete run (the golden transcript).
std::string completeOutput();

// The output of a run that ends with the failure report of `at`.
std::string reportedOutput(const StageInstance& at, unsigned status);

// The output of a complete run whose `response`-th response (1 or 2) was not
// the success byte.
std::string misreadOutput(int response);

// What a run's output shows. `problem` is empty when the output, the exit
// code and the bus transcript agree with one way the tool's run can go; it
// also holds a "success." printed for a command that the transcript shows
// did not reach the sensor.
struct RunPath {
    std::string problem;
    bool completed = false;
    std::optional<StageInstance> reportedAt;
    unsigned reportedStatus = 0;
    std::vector<int> failedResponses;  // responses shown as not the success byte
};

RunPath followRun(const ToolResult& result);

}  // namespace cli
