// The fuzz target of tavrel-i2c's whole run: each input gives the program a
// command line, says whether standard input is a terminal, and gives the
// driver its script (encoding in README.md). The program's main runs once,
// its standard output and standard error captured, standard input at its end.
//
//   byte 0          bit 0: standard input is a terminal (it reads nothing)
//   bytes 1 and 2   length A of the argument block, little-endian
//   next A bytes    the arguments, separated by NUL bytes (none when A is 0)
//   the rest        the driver's script (script_driver.h)
//
// TAVREL_FUZZ_SHOW=1 lists each run's driver calls, exit code and output.
//
// Besides the sanitizers' findings (every argument is a heap block of exactly
// its size, so a read past one is caught), the run is judged:
// - the exit code is 0, 1 or 2; 0 comes with nothing on standard error, 1 and
//   2 with a message there;
// - a refused command line (exit code 2) made no driver call at all;
// - with --json (found, like -y below, by a scan of the arguments of its own,
//   see flagsGiven) standard output is empty or one JSON text, unless help
//   or the version was asked for;
// - without -y no channel is opened and nothing is written: the confirmation finds no
//   terminal, or a terminal that answers nothing, and either means no;
// - exit code 0 only when every driver call was answered with success and
//   full counts, except where the library's flow does not look: the status of
//   FT_Close, of the purges other than the one after FT_ResetDevice, and of
//   the last write of the run when it sets the upper pins (the sensor's power
//   switched off on the way out); the counts of the MPSSE command writes (1
//   to 3 bytes), of the device list's records and of the reads that drain the
//   receive queue;
// - every channel opened with a handle is closed again;
// - the output is bounded: at most 16 KiB, twice the input's size, six
//   characters for every byte the driver delivered and 640 for every record
//   of the longest device list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "i2c_tool_platform.h"
#include "script_driver.h"
#include "tavrel_i2c.h"
#include "tool_platform.h"

int tavrel_i2c_main(int argc, char** argv);

namespace {

constexpr size_t kMaxArguments = 256;
// As in the tool target: enough devices and bytes waiting for every path of
// the tool at little cost.
constexpr uint32_t kMostDevices = 64;
constexpr uint32_t kMostWaiting = 10000;
constexpr uint8_t kUpperPinsCommand = 0x82;
constexpr int kExitUsage = 2;
// The most that list prints of one record: its serial number and description
// (80 bytes, each escaped to 6 characters at worst in JSON) and its numbers.
constexpr uint64_t kRecordOutput = 640;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz target: cli run: %s\n", what.c_str());
    std::abort();
}

bool is(const FuzzDriverCall& call, const char* entry) {
    return std::strcmp(call.entry, entry) == 0;
}

// The driver calls of one run and the first one whose failure or short count
// must not end in exit code 0.
struct Ledger {
    bool draining = false;    // since the last queue status, no write
    bool afterReset = false;  // the previous call was FT_ResetDevice
    uint64_t calls = 0;
    uint64_t writes = 0;
    uint64_t opened = 0;  // successful FT_Open calls
    uint64_t closed = 0;  // FT_Close calls
    uint64_t delivered = 0;
    uint64_t mostRecords = 0;  // the longest device list
    std::string fault;         // the first fault that rules out exit code 0
    std::string lastPinFault;  // a failed upper-pin write, a fault unless it is the last write

    std::string name(const FuzzDriverCall& call) const {
        return "call " + std::to_string(calls) + " (" + call.entry + " of " +
               std::to_string(call.asked) + ")";
    }

    void note(std::string what) {
        if (fault.empty()) fault = std::move(what);
    }

    void see(const FuzzDriverCall& call) {
        ++calls;
        const bool write = is(call, "FT_Write");
        const bool read = is(call, "FT_Read");
        if (write) {
            ++writes;
            if (!lastPinFault.empty()) note(lastPinFault);
            lastPinFault.clear();
        }
        if (read) delivered += call.moved;
        if (is(call, "FT_GetDeviceInfoList"))
            mostRecords = std::max<uint64_t>(mostRecords, call.asked);
        // A null handle from a successful open cannot be closed: the library
        // hands it on and the channel's initialisation refuses it.
        if (is(call, "FT_Open") && call.status == FT_OK && call.data != nullptr) ++opened;
        if (is(call, "FT_Close")) ++closed;
        const bool pinWrite =
            write && call.asked == 3 && call.data != nullptr && call.data[0] == kUpperPinsCommand;
        const bool statusIgnored = is(call, "FT_Close") || (is(call, "FT_Purge") && !afterReset);
        const bool countsIgnored =
            (!write && !read) || (write && call.asked <= 3) || (read && draining);
        if (call.status != FT_OK && !statusIgnored) {
            const std::string what = name(call) + " answered status " + std::to_string(call.status);
            if (pinWrite) {
                lastPinFault = what;
            } else {
                note(what);
            }
        } else if (call.status == FT_OK && !countsIgnored && call.reported < call.asked) {
            note(name(call) + " reported " + std::to_string(call.reported) + " (" +
                 std::to_string(call.moved) + " moved)");
        }
        if (is(call, "FT_GetQueueStatus")) draining = true;
        if (write) draining = false;
        afterReset = is(call, "FT_ResetDevice");
    }
};

Ledger ledger;

FILE* shown = nullptr;  // TAVREL_FUZZ_SHOW: the real standard error

void observe(const FuzzDriverCall* call) {
    ledger.see(*call);
    if (shown != nullptr)
        std::fprintf(shown, "%s status %u asked %u moved %u reported %u\n", call->entry,
                     call->status, call->asked, call->moved, call->reported);
}

// The command line: "tavrel-i2c" and the arguments of the block, each in a
// heap block of exactly its size.
struct CommandLine {
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<char*> argv;
    std::vector<std::string> args;  // the arguments after the program's name

    CommandLine(const uint8_t* block, size_t size) {
        add("tavrel-i2c", 10);
        size_t begin = 0;
        for (size_t i = 0; size != 0 && i <= size && args.size() < kMaxArguments; ++i) {
            if (i == size || block[i] == 0) {
                add(reinterpret_cast<const char*>(block + begin), i - begin);
                args.emplace_back(reinterpret_cast<const char*>(block + begin), i - begin);
                begin = i + 1;
            }
        }
        argv.push_back(nullptr);  // as a process's argv ends
    }
    void add(const char* text, size_t length) {
        auto copy = std::make_unique<char[]>(length + 1);
        std::memcpy(copy.get(), text, length);
        copy[length] = '\0';
        argv.push_back(copy.get());
        texts.push_back(std::move(copy));
    }
    int argc() const { return static_cast<int>(texts.size()); }
};

// The flags that the arguments give, read as getopt would: up to "--",
// short options bundled, -c and -s taking the rest of their word or the next
// argument, a long option that takes a value taking the next argument unless
// it has "=". Written apart from the program's parser, so that the two are
// held against each other.
struct Flags {
    bool yes = false;            // -y, --yes
    bool json = false;           // --json
    bool helpOrVersion = false;  // -h, --help, -V, --version
};

Flags flagsGiven(const std::vector<std::string>& args) {
    static const std::vector<std::string_view> longWithValue = {
        "--channel", "--serial", "--rate", "--power-pin", "--off-ms", "--window-ms", "--store-ms"};
    Flags flags;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg[1] == '-') {
            flags.yes |= arg == "--yes";
            flags.json |= arg == "--json";
            flags.helpOrVersion |= arg == "--help" || arg == "--version";
            for (std::string_view name : longWithValue)
                if (arg == name) ++i;
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            flags.yes |= arg[k] == 'y';
            flags.helpOrVersion |= arg[k] == 'h' || arg[k] == 'V';
            if (arg[k] == 'c' || arg[k] == 's') {
                if (k + 1 == arg.size()) ++i;
                break;
            }
        }
    }
    return flags;
}

// One stream of the program (standard output or standard error) in memory.
class CapturedStream {
  public:
    explicit CapturedStream(FILE*& stream)
        : stream_(stream), saved_(stream), memory_(open_memstream(&text_, &size_)) {
        if (memory_ == nullptr) finding("no memory stream");
        stream_ = memory_;
    }
    ~CapturedStream() {
        restore();
        std::free(text_);
    }
    std::string finish() {
        restore();
        return {text_, size_};
    }

  private:
    void restore() {
        if (memory_ == nullptr) return;
        std::fflush(memory_);
        stream_ = saved_;
        std::fclose(memory_);  // the text stays until freed
        memory_ = nullptr;
    }
    FILE*& stream_;
    FILE* saved_;
    FILE* memory_;
    char* text_ = nullptr;
    size_t size_ = 0;
};

// Standard input at its end for the run: a terminal on which nobody types.
class EmptyInput {
  public:
    EmptyInput() : saved_(stdin) {
        static FILE* const empty = std::fopen("/dev/null", "r");
        if (empty == nullptr) finding("no /dev/null");
        std::clearerr(empty);
        stdin = empty;
    }
    ~EmptyInput() { stdin = saved_; }

  private:
    FILE* saved_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (std::getenv("TAVREL_FUZZ_SHOW") != nullptr) {
        shown = fdopen(dup(2), "w");
        if (shown != nullptr) setvbuf(shown, nullptr, _IONBF, 0);  // kept when a finding aborts
    }
    fuzz_driver_observe(observe);
    fuzz_driver_limit_counts(kMostDevices, kMostWaiting);
    // The runs open their channels in this process: never through a daemon
    // that happens to listen on this machine.
    setenv("TAVREL_I2CD_SOCKET", "/nonexistent/tavrel-fuzz/i2cd.sock", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool terminal = (data[0] & 1) != 0;
    const size_t blockLength = std::min<size_t>(data[1] | (size_t{data[2]} << 8), size - 3);
    CommandLine line(data + 3, blockLength);
    fuzz_driver_begin(data + 3 + blockLength, size - 3 - blockLength);
    fuzz_i2c_tool_set_terminal(terminal);
    fuzz_i2c_tool_waited_ms();
    ledger = Ledger{};

    int code = 0;
    std::string out;
    std::string err;
    {
        EmptyInput input;
        CapturedStream capturedOut(stdout);
        CapturedStream capturedErr(stderr);
        try {
            code = tavrel_i2c_main(line.argc(), line.argv.data());
        } catch (const ToolExit& end) {
            err = capturedErr.finish();
            finding("the library ended the process with code " + std::to_string(end.code) +
                    " (standard error: " + err + ")");
        }
        out = capturedOut.finish();
        err = capturedErr.finish();
    }
    if (shown != nullptr)
        std::fprintf(shown,
                     "exit code %d, %llu driver calls, %llu writes\n--- out\n%s--- err\n%s---\n",
                     code, static_cast<unsigned long long>(ledger.calls),
                     static_cast<unsigned long long>(ledger.writes), out.c_str(), err.c_str());
    const std::string context =
        " (exit code " + std::to_string(code) + ", standard error: \"" + err.substr(0, 300) + "\")";

    if (code != 0 && code != 1 && code != kExitUsage) finding("exit code " + std::to_string(code));
    if (code == 0 && !err.empty()) finding("exit code 0 with a message" + context);
    if (code != 0 && (err.empty() || err.back() != '\n'))
        finding("a non-zero exit without a message line" + context);
    if (code == kExitUsage && ledger.calls != 0)
        finding("a refused command line made " + std::to_string(ledger.calls) + " driver calls" +
                context);
    const Flags flags = flagsGiven(line.args);
    if (flags.json && !flags.helpOrVersion && !out.empty() && !nlohmann::json::accept(out))
        finding("--json printed what is not JSON" + context);
    if (!flags.yes && (ledger.opened != 0 || ledger.writes != 0))
        finding("without -y the run opened " + std::to_string(ledger.opened) +
                " channels and made " + std::to_string(ledger.writes) + " writes" + context);
    if (code == 0 && !ledger.fault.empty())
        finding("exit code 0 although " + ledger.fault + context);
    if (ledger.opened > ledger.closed)
        finding(std::to_string(ledger.opened) + " channels opened, " +
                std::to_string(ledger.closed) + " closed" + context);
    const uint64_t bound =
        16384 + 2 * uint64_t{size} + 6 * ledger.delivered + kRecordOutput * ledger.mostRecords;
    if (out.size() + err.size() > bound)
        finding(std::to_string(out.size() + err.size()) + " bytes of output, more than " +
                std::to_string(bound));
    return 0;
}
