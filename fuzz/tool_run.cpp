// The fuzz target of the tool's whole run: each input gives the tool its
// command line and the driver its script (encoding in README.md), and the
// tool's main runs once, its output captured.
//
//   bytes 0 and 1   length A of the argument block, little-endian
//   next A bytes    the arguments, separated by NUL bytes (none when A is 0)
//   the rest        the driver's script (script_driver.h)
//
// Besides the sanitizers' findings, the run is judged against every driver
// call it made (the observer of the fuzz driver sees them all):
// - a run that ends normally has exit code 0, and with the two arguments it
//   ends with the console pause; a run that ends early has exit code 1 and
//   its last line is a failure report;
// - a driver call that failed, or whose reported count came short, ends the
//   run early with a failure report, unless the tool's prescribed
//   flow does not look at it: the status of the upper-pin writes and of
//   FT_Close, the purge at the head of a device write, the counts of the
//   MPSSE command writes (1 to 3 bytes) and of the start and stop streams
//   (93 bytes), the records filled of a device list, and the reads that
//   drain the receive queue or poll it for an echo (short by nature). So a
//   run that prints both "success." lines and ends normally had every other
//   call answered 0 with full counts;
// - a record's serial number and description are printed with at most the
//   field's 16 and 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infra.h"
#include "script_driver.h"
#include "tool.h"
#include "tool_platform.h"

int tavrel_main(int argc, char** argv);

namespace {

constexpr size_t kMaxArguments = 8;
// The tool asks for the whole device list once per channel it prints, and a
// queue that claims gigabytes is drained 4096 bytes at a time: either makes
// a run take seconds. 64 devices and 10000 bytes waiting keep every path of
// the tool (the call-program target tries the large counts) and cost little.
constexpr uint32_t kMostDevices = 64;
constexpr uint32_t kMostWaiting = 10000;
constexpr uint8_t kUpperPinsCommand = 0x82;
constexpr uint32_t kConditionStreamLength = 93;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz target: tool run: %s\n", what.c_str());
    std::abort();
}

bool is(const FuzzDriverCall& call, const char* entry) {
    return std::strcmp(call.entry, entry) == 0;
}

// The driver calls of one run and the first one whose failure or short count
// the tool must not pass over.
struct Ledger {
    bool draining = false;    // since the last queue status, no write
    bool afterReset = false;  // the previous call was FT_ResetDevice
    uint64_t calls = 0;
    std::string fault;  // the first fault that must end the run early

    std::string name(const FuzzDriverCall& call) const {
        return "call " + std::to_string(calls) + " (" + call.entry + " of " +
               std::to_string(call.asked) + ")";
    }

    void see(const FuzzDriverCall& call) {
        ++calls;
        const bool write = is(call, "FT_Write");
        const bool read = is(call, "FT_Read");
        const bool statusIgnored =
            is(call, "FT_Close") || (is(call, "FT_Purge") && !afterReset) ||
            (write && call.asked == 3 && call.data != nullptr && call.data[0] == kUpperPinsCommand);
        const bool countsIgnored =
            (!write && !read) ||
            (write && (call.asked <= 3 || call.asked == kConditionStreamLength)) ||
            (read && draining);
        if (fault.empty()) {
            if (call.status != FT_OK && !statusIgnored) {
                fault = name(call) + " answered status " + std::to_string(call.status);
            } else if (call.status == FT_OK && !countsIgnored && call.reported < call.asked) {
                // What the library sees is the count reported: a driver that
                // reports everything moved while moving less cannot be told
                // from one that moved it all.
                fault = name(call) + " reported " + std::to_string(call.reported) + " (" +
                        std::to_string(call.moved) + " moved)";
            }
        }
        if (is(call, "FT_GetQueueStatus")) draining = true;
        if (write) draining = false;
        afterReset = is(call, "FT_ResetDevice");
    }
};

Ledger ledger;

void observe(const FuzzDriverCall* call) {
    ledger.see(*call);
}

// The command line: "tavrel" and the arguments of the block, each in a heap
// block of exactly its size.
struct CommandLine {
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<char*> argv;

    CommandLine(const uint8_t* block, size_t size) {
        add("tavrel", 6);
        if (size == 0) return;
        size_t begin = 0;
        for (size_t i = 0; i <= size && texts.size() <= kMaxArguments; ++i) {
            if (i == size || block[i] == 0) {
                add(reinterpret_cast<const char*>(block + begin), i - begin);
                begin = i + 1;
            }
        }
    }
    void add(const char* text, size_t length) {
        auto copy = std::make_unique<char[]>(length + 1);
        std::memcpy(copy.get(), text, length);
        copy[length] = '\0';
        argv.push_back(copy.get());
        texts.push_back(std::move(copy));
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

// Standard output of one run, in memory.
class CapturedOutput {
  public:
    CapturedOutput() : saved_(stdout), memory_(open_memstream(&text_, &size_)) {
        if (memory_ == nullptr) finding("no memory stream");
        stdout = memory_;
    }
    ~CapturedOutput() {
        restore();
        std::free(text_);
    }
    std::string_view finish() {
        restore();
        return {text_, size_};
    }

  private:
    void restore() {
        if (memory_ == nullptr) return;
        std::fflush(memory_);
        stdout = saved_;
        std::fclose(memory_);  // the text stays until freed
        memory_ = nullptr;
    }
    FILE* saved_;
    FILE* memory_;
    char* text_ = nullptr;
    size_t size_ = 0;
};

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Every printed field between `label` and the next line of the record holds
// at most `room` bytes.
void checkFields(std::string_view output, std::string_view label, std::string_view next,
                 size_t room) {
    for (size_t at = output.find(label); at != std::string_view::npos;
         at = output.find(label, at + 1)) {
        const size_t begin = at + label.size();
        const size_t end = output.find(next, begin);
        if (end == std::string_view::npos) finding(std::string(label) + " without the next line");
        if (end - begin > room) {
            finding(std::string(label) + " printed " + std::to_string(end - begin) +
                    " bytes of a field of " + std::to_string(room));
        }
    }
}

// The tool's globals as a new process has them.
void resetTool() {
    ftHandle = nullptr;
    channelConf = ChannelConf{};
    channels = 0;
    std::memset(buffer, 0, sizeof buffer);
    status = FT_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    fuzz_driver_observe(observe);
    fuzz_driver_limit_counts(kMostDevices, kMostWaiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t blockLength = std::min<size_t>(data[0] | (size_t{data[1]} << 8), size - 2);
    CommandLine line(data + 2, blockLength);
    fuzz_driver_begin(data + 2 + blockLength, size - 2 - blockLength);
    ledger = Ledger{};
    resetTool();
    fuzz_tool_pauses_taken();

    bool exited = false;
    int code = 0;
    std::string output;
    {
        CapturedOutput captured;
        try {
            code = tavrel_main(line.argc(), line.argv.data());
        } catch (const ToolExit& end) {
            exited = true;
            code = end.code;
        }
        output = captured.finish();
    }
    const unsigned pauses = fuzz_tool_pauses_taken();
    fuzz_driver_observe(nullptr);

    // What a process end would have given back: the channel and the driver.
    if (exited && line.argc() == 3) {
        if (ftHandle != nullptr) I2C_CloseChannel(ftHandle);
        Cleanup_libMPSSE();
    }
    fuzz_driver_observe(observe);

    checkFields(output, "\t\tSerialNumber=", "\n\t\tDescription=", 16);
    checkFields(output, "\t\tDescription=", "\n\t\tftHandle=", 64);
    if (exited) {
        if (code != 1) finding("an early end with exit code " + std::to_string(code));
        if (!endsWith(output, " != FT_OK\n") &&
            !endsWith(output, "NULL expression encountered\n")) {
            finding("an early end without a failure report");
        }
        if (pauses != 0) finding("an early end after the console pause");
        return 0;
    }
    if (code != 0) finding("a normal end with exit code " + std::to_string(code));
    if (line.argc() == 3 &&
        (pauses != 1 || !endsWith(output, "Press any key to continue . . .\n"))) {
        finding("a normal end without the console pause at its end");
    }
    if (!ledger.fault.empty()) {
        const bool succeeded =
            output.find("Starting Command Mode.\r\nsuccess.\r\n") != std::string::npos &&
            output.find("Writing new I2C Address.\r\nsuccess.\r\n") != std::string::npos;
        finding(std::string(succeeded ? "both \"success.\" lines and " : "") +
                "a normal end although " + ledger.fault);
    }
    return 0;
}
