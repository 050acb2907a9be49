// The tavrel tool's globals and helpers, shared by its two source files.
#pragma once

#include <cstdint>

#include "status_checks.h"
#include "tavrel_i2c.h"

extern FT_HANDLE ftHandle;
extern ChannelConf channelConf;
extern uint32_t channels;
extern uint8_t buffer[16];
extern FT_STATUS status;

// Prints the failure report of `check` and ends the process with code 1.
[[noreturn]] void report_failure(const StatusCheck& check, FT_STATUS failed);

// Ends the process through report_failure unless `result` is FT_OK.
inline void check_status(FT_STATUS result, const StatusCheck& check) {
    if (result != FT_OK) report_failure(check, result);
}

// The sensor's command-mode exchange.
int write_kelm(uint8_t address, uint8_t command, uint8_t data1, uint8_t data2);
int read_kelm(uint8_t address, uint8_t* response, uint8_t length);
void waitFor(uint32_t seconds);
