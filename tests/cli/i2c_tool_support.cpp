/*
 * Builds run requests and scenario text for the tavrel-i2c tests, and answers questions about the
 * transcript a run leaves. The functions share no state: a test makes a ToolRun, has it run, then
 * passes the transcript text to the queries, which parse it anew on each call. The checks for a
 * free bus and for power events both work on the list from busEventsIn.
 */
#include "i2c_tool_support.h"

#include "observer_text.h"

namespace cli {

ToolRun i2c(std::vector<std::string> args, std::string scenarioFile, std::string scenarioJson) {
    ToolRun run;
    run.args = std::move(args);
    run.scenarioFile = std::move(scenarioFile);
    run.scenarioJson = std::move(scenarioJson);
    run.tool = Tool::I2c;
    run.timeoutSeconds = 60;
    return run;
}

std::string oneChannel(unsigned type, const std::string& busDevices) {
    return R"({"check_timing": true, "devices": [{"type": )" + std::to_string(type) +
           R"(, "serial": "VA000001", "bus": [)" + busDevices + "]}]}";
}

std::vector<std::string> warningsIn(const std::string& transcript, bool stuckSda) {
    const std::string contention =
        "warning contention on SDA: the chip drives it high while a device pulls it low";
    std::vector<std::string> found;
    for (const auto& warning : observer_text::warnings(observer_text::lines(transcript))) {
        // Only this exact text is dropped, so other warnings on a stuck bus still count.
        if (!(stuckSda && warning == contention)) found.push_back(warning);
    }
    return found;
}

std::vector<std::string> busEventsIn(const std::string& transcript) {
    return observer_text::busEvents(observer_text::lines(transcript));
}

bool busLeftFree(const std::string& transcript) {
    // A restart changes nothing here, so start, restart, stop ends free.
    bool claimed = false;
    for (const auto& event : busEventsIn(transcript)) {
        if (event == "start") claimed = true;
        if (event == "stop") claimed = false;
    }
    return !claimed;
}

std::string lastPowerEvent(const std::string& transcript, unsigned pin) {
    const std::string prefix = "upper" + std::to_string(pin) + " ";
    std::string last;
    for (const auto& event : busEventsIn(transcript))
        if (event.rfind(prefix, 0) == 0) last = event;
    return last;
}

std::string i2cGolden(const std::string& name) {
    return golden("tavrel-i2c/" + name);
}

}  // namespace cli
