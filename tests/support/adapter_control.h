// Test access to the virtual adapter's control interface. The functions are
// looked up in the driver module that the library's binding loaded, so tests
// see exactly the adapter instance that the library talks to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "observer_text.h"

namespace adapter {

using Bytes = observer_text::Bytes;

// Loads a scenario (JSON text); fails the current test with the adapter's
// message when the adapter refuses it.
void load(const std::string& scenarioJson);

// Back to the built-in default scenario.
void reset();

void clearLogs();

// The call log, one parsed object per entry-point call.
std::vector<nlohmann::json> calls();

// The calls of one entry point only, in order.
std::vector<nlohmann::json> calls(const std::string& entryPoint);

// The bytes of every FT_Write since the last clear, one element per call.
std::vector<Bytes> writes();

// The bus transcript, one event per element, without the timestamps.
std::vector<std::string> events();

// The transcript events that are neither notes nor warnings.
std::vector<std::string> busEvents();

// The warnings of the transcript.
std::vector<std::string> warnings();

nlohmann::json state();

void injectRx(unsigned device, const Bytes& bytes);

// Plugs the chip of device `position` back in after an "unplug" fault rule;
// fails the current test when the adapter refuses.
void replug(unsigned position);

// Lower-case hex without separators, as the call log writes byte buffers.
using observer_text::hex;
using observer_text::unhex;

// A scenario with one device of `type` (high-speed, but full-speed for type 4,
// as the chips are) and the given bus devices (JSON array text).
std::string oneDevice(uint32_t type, const std::string& busJson = "[]",
                      const std::string& extraJson = "");

}  // namespace adapter
