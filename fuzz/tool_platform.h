// The fuzz build's stand-ins for the platform's process end, calendar clock
// and console pause, with which the tool target runs the tool's main many
// times in one process.
#pragma once

// Thrown where the tool or the binding would end the process.
struct ToolExit {
    int code;
};

// Console pauses since the last call.
unsigned fuzz_tool_pauses_taken(void);
