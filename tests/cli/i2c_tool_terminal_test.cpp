// tavrel-i2c asking on its terminal: without -y a bus command shows what it
// will send and waits for the answer, with nothing sent before it; a command
// that writes goes on only on y, a read also on Enter.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "i2c_tool_support.h"
#include "observer_text.h"

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string screen;      // what the program wrote on the terminal (both streams)
    std::string transcript;  // the adapter's, with its timestamps
    std::string callLog;     // the adapter's call log
};

// Reads what the terminal shows until `until` appears (or, with "", until the
// program closes it), for at most 30 seconds.
void readScreen(int terminal, std::string& screen, const std::string& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (until.empty() || screen.find(until) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return;
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        char chunk[512];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) return;  // the program closed the terminal
        screen.append(chunk, static_cast<size_t>(got));
    }
}

// Runs tavrel-i2c on a pseudo-terminal against the given scenario, answers
// the question with `answer` once it is asked.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& answer) {
    char folder[] = "/tmp/tavrel-i2c-tty-XXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    const std::string transcript = std::string(folder) + "/transcript.txt";
    const std::string callLog = std::string(folder) + "/calls.jsonl";
    const std::string tool = cli::setting("TAVREL_I2C_TOOL");
    const std::string adapter = cli::setting("TAVREL_ADAPTER_DIR");
    const std::string scenario = cli::setting("TAVREL_CLI_DIR") + "/scenarios/tavrel-i2c/bus.json";

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        setenv("LD_LIBRARY_PATH", adapter.c_str(), 1);
        setenv("VD2XX_SCENARIO", scenario.c_str(), 1);
        setenv("VD2XX_TRANSCRIPT", transcript.c_str(), 1);
        setenv("VD2XX_LOG", callLog.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (child < 0) return run;
    readScreen(terminal, run.screen, "] ");
    if (write(terminal, answer.data(), answer.size()) < 0) run.screen += "(answer not written)";
    readScreen(terminal, run.screen, "");
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.transcript = observer_text::fileText(transcript);
    run.callLog = observer_text::fileText(callLog);
    std::remove(transcript.c_str());
    std::remove(callLog.c_str());
    rmdir(folder);
    return run;
}

// Whether the call log shows anything that reaches the chip: opening it
// comes before every bus action.
bool chipOpened(const std::string& callLog) {
    return callLog.find("\"call\":\"FT_Open") != std::string::npos ||
           callLog.find("\"call\":\"FT_Write\"") != std::string::npos;
}

TEST(I2cToolTerminal, AWriteAsksWithEveryByteAndGoesOnOnlyOnYes) {
    const std::string question =
        "WARNING! This program can confuse your I2C bus, cause data loss and worse!\r\n"
        "I will write to bus 0 (VA000001), chip address 0x20, data address 0x10, data 0x01, "
        "using byte data.\r\n"
        "Continue? [y/N] ";
    for (const char* answer : {"\n", "n\n", "no\n", "x\n", "Yes-but\n"}) {
        const auto run = runOnTerminal({"set", "0", "0x20", "0x10", "0x01"}, answer);
        const bool yes = answer[0] == 'Y';
        EXPECT_EQ(run.exitCode, yes ? 0 : 2) << answer;
        EXPECT_NE(run.screen.find(question), std::string::npos) << run.screen;
        if (yes) {
            EXPECT_NE(run.transcript.find("write 0x01 ACK"), std::string::npos) << run.transcript;
            continue;
        }
        EXPECT_NE(run.screen.find("Aborting on user request.\r\n"), std::string::npos);
        EXPECT_EQ(run.transcript, "") << "the bus was used after " << answer;
        EXPECT_FALSE(chipOpened(run.callLog)) << answer << run.callLog;
    }
}

TEST(I2cToolTerminal, ATransferShowsEveryMessageAndEnterSendsNothing) {
    const auto run =
        runOnTerminal({"transfer", "0", "w3@0x20", "0x10", "0xca", "0xfe", "r?", "r2@0x50"}, "\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.screen.find("I will send the following messages to bus 0 (VA000001):\r\n"
                              "msg 0: addr 0x20, write, len 3, buf 0x10 0xca 0xfe\r\n"
                              "msg 1: addr 0x20, read, len ? (the device sends the count)\r\n"
                              "msg 2: addr 0x50, read, len 2\r\n"
                              "Continue? [y/N] "),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(run.transcript, "");
    EXPECT_FALSE(chipOpened(run.callLog)) << run.callLog;
}

TEST(I2cToolTerminal, AReadGoesOnOnEnterOrYes) {
    for (const char* answer : {"\n", "y\n", "Y\n"}) {
        const auto accepted = runOnTerminal({"detect", "0", "0x20", "0x20"}, answer);
        EXPECT_EQ(accepted.exitCode, 0) << accepted.screen;
        EXPECT_NE(accepted.screen.find("I will probe address range 0x20-0x20 on bus 0 "
                                       "(VA000001).\r\nContinue? [Y/n] "),
                  std::string::npos)
            << accepted.screen;
        EXPECT_NE(accepted.screen.find("20: 20 "), std::string::npos) << accepted.screen;
    }
    const auto refused = runOnTerminal({"get", "0", "0x20", "0x01"}, "n\n");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.transcript, "");
    EXPECT_FALSE(chipOpened(refused.callLog)) << refused.callLog;
}

}  // namespace
