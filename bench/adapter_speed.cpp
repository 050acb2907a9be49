// The virtual adapter's speed and the modeled time of each transaction kind,
// measured through the library against the adapter (loaded by the driver's
// file name like any driver).
//
// Modeled/<kind>/<rate>: one transaction per iteration on a channel
// initialised at that I2C clock rate. The CPU column is the benchmark
// thread's CPU time for library and adapter together (what a test pays);
// the counters give the transaction's time on the adapter's modeled clock
// (USB frames, engine cycles, bus bits), its physical floor (bus bits times
// the bit time plus one USB transfer each way it needs) and their ratio.
// The library's fixed waits are not on the modeled clock (the adapter cannot
// see them); they are counted beside it ("waits", "wait_ms").
//
// Services/Type<t>/<kind>/<rate>: the bus services (bus_services.h) on the
// checked transactions' channels at 100 and 400 kHz: a scan, a dump of 256
// registers as one batch, SMBus byte-data and block reads. Their floor is the
// bus bits plus the USB frames that their writes and reads need at the
// link's bandwidth (PLATFORM: 1216 bytes per 1 ms frame at full speed, 6656
// per 125 us microframe at high speed), at least one frame for each.
//
// Throughput/FastWrite4096: the command stream of a 4096-byte fast write,
// written straight to the adapter again and again: command bytes per second
// of CPU through its engine and bus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "bus_services.h"
#include "channel_session.h"
#include "loaded_driver.h"
#include "observer_text.h"
#include "transactions.h"
#include "usb_counter.h"
#include "wait_report.h"

namespace {

using Json = nlohmann::json;

// I2C clock rates: the tool's 10 kHz, standard mode, fast mode, fast mode plus.
constexpr uint32_t kClockRates[] = {10000, 100000, 400000, 1000000};
constexpr uint8_t kLatencyMs = 2;  // the tool's, and the least a real chip takes
constexpr uint32_t kThroughputRate = 400000;

// The checked transactions: on type 8 (high-speed USB) and type 4 (full
// speed), at latency timers from the least to the most, with the bus timing
// checked. At 100 kHz three-phase clocking is off: with it the chip's SCL is
// high for a third of a bit, less than standard mode allows. Type 4 has no
// three-phase clocking, and at 400 kHz the low half of its clock (1.25 us)
// is below fast mode's 1.3 us whatever the library sends: that channel runs
// without the timing check.
constexpr uint32_t kCheckedTypes[] = {8, 4};
constexpr uint32_t kCheckedRates[] = {100000, 400000, 1000000};
constexpr uint8_t kCheckedLatenciesMs[] = {2, 16, 255};
constexpr uint32_t kServiceRates[] = {100000, 400000};

// A 256-byte register device at kDeviceAddress, its memory all ones (see
// transactions.cpp).
std::string registerBusJson() {
    std::string memory;
    for (int i = 0; i < 256; ++i)
        memory += "FF";
    return R"([{"kind": "register", "address": )" + std::to_string(bench::kDeviceAddress) +
           R"(, "size": 256, "data": ")" + memory + R"("}])";
}

// One channel of `type` with the devices of `busJson`.
std::string scenario(uint32_t type, bool checkTiming, const std::string& busJson) {
    return R"({"devices": [{"type": )" + std::to_string(type) + R"(, "flags": )" +
           (type == 4 ? "0" : "2") + R"(, "bus": )" + busJson + "}]" +
           (checkTiming ? R"(, "check_timing": true)" : "") + "}";
}

ChannelConf confAt(uint32_t clockRate, uint8_t latencyMs = kLatencyMs, uint32_t options = 0) {
    return {clockRate, latencyMs, options};
}

// The channel a checked transaction runs on.
struct CheckedChannel {
    uint32_t type;
    uint32_t clockRate;
    uint8_t latencyMs;

    uint32_t options() const { return clockRate <= 100000 ? CONF_NO_3PHASE : 0; }
    bool timingChecked() const { return !(type == 4 && clockRate == 400000); }
    bool operator==(const CheckedChannel&) const = default;
};

const bench::AdapterControl adapter;

// The channel of the current clock rate; a benchmark at another rate loads
// the scenario afresh and initialises the channel at its rate.
struct RateSession {
    CheckedChannel channelKind{8, 0, kLatencyMs};
    bool checkTiming = false;
    std::string busJson;
    std::unique_ptr<bench::ChannelSession> channel;
    std::string error;
    double bitTimeNs = 0;
    double usbFrameNs = 0;
};
RateSession current;

// The channel of `kind`, on a scenario with or without the timing check,
// with the devices of `busJson` (the register device by default).
const RateSession& sessionOf(const CheckedChannel& kind, bool checkTiming, uint32_t options,
                             const std::string& busJson = registerBusJson()) {
    if (current.channel != nullptr && current.channelKind == kind &&
        current.checkTiming == checkTiming && current.busJson == busJson) {
        return current;
    }
    current.channel.reset();
    current = RateSession{};
    current.channelKind = kind;
    current.checkTiming = checkTiming;
    current.busJson = busJson;
    if (!adapter.load(scenario(kind.type, checkTiming, busJson), &current.error)) return current;
    current.channel =
        std::make_unique<bench::ChannelSession>(confAt(kind.clockRate, kind.latencyMs, options));
    current.error = current.channel->error();
    if (!current.error.empty()) return current;
    const Json device = Json::parse(adapter.state()).at("devices").at(0);
    current.bitTimeNs = device.at("engine").at("bit_time_ns").get<double>();
    current.usbFrameNs = device.at("usb_frame_ns").get<double>();
    return current;
}

const RateSession& sessionAt(uint32_t clockRate) {
    return sessionOf({8, clockRate, kLatencyMs}, false, 0);
}

// Warnings of the transcript other than the ones the library's prescribed
// streams cause: contention after a byte that ends in a 1, and a fast read
// acknowledging its last byte before the stop.
std::string unexpectedWarnings(const std::string& transcript) {
    for (const auto& warning : observer_text::warnings(observer_text::events(transcript))) {
        const std::string text = warning.substr(observer_text::kWarning.size());
        if (text.rfind("contention on SDA: the chip drives it high while a device pulls it low",
                       0) == 0 ||
            text.rfind("the master acknowledged the last byte read", 0) == 0) {
            continue;
        }
        return "unexpected adapter warning: " + text;
    }
    return "";
}

// Any warning at all.
std::string anyWarning(const std::string& transcript) {
    const auto found = observer_text::warnings(observer_text::events(transcript));
    if (found.empty()) return "";
    return "adapter warning: " + found.front().substr(observer_text::kWarning.size());
}

// The USB calls in the call log: writes, reads and purges.
struct UsbCalls {
    unsigned writes = 0;
    unsigned reads = 0;
    unsigned purges = 0;
};

UsbCalls usbCalls(const std::string& callLog) {
    UsbCalls calls;
    for (const auto& line : observer_text::lines(callLog)) {
        const std::string call = Json::parse(line).at("call").get<std::string>();
        if (call == "FT_Write") ++calls.writes;
        if (call == "FT_Read") ++calls.reads;
        if (call == "FT_Purge") ++calls.purges;
    }
    return calls;
}

// The bytes one USB frame carries each way (PLATFORM section 2): 19 packets
// of 64 bytes per 1 ms frame at full speed, 13 of 512 per 125 us microframe
// at high speed.
uint64_t bytesPerFrame(double usbFrameNs) {
    return usbFrameNs >= 1e6 ? 19 * 64 : 13 * 512;
}

// The frames the transfers need at that bandwidth, at least one each.
uint64_t framesNeeded(const bench::UsbTransfers& calls, uint64_t frameBytes) {
    uint64_t frames = 0;
    for (uint64_t bytes : calls.bytes)
        frames += std::max<uint64_t>(1, (bytes + frameBytes - 1) / frameBytes);
    return frames;
}

void measureOn(benchmark::State& state, const bench::Transaction& transaction,
               const RateSession& session) {
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const FT_HANDLE handle = session.channel->handle();

    // One transaction first: it must do what it should on the bus.
    adapter.clearLogs();
    bench::startCountingTransfers();
    std::string failure = transaction.run(handle);
    const bench::UsbTransfers calls = bench::stopCountingTransfers();
    if (failure.empty()) {
        failure = session.checkTiming ? anyWarning(adapter.transcript())
                                      : unexpectedWarnings(adapter.transcript());
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }

    const bench::WaitCount waitsBefore = bench::waitsSoFar();
    const unsigned long long modeledBefore = adapter.modeledTimeNs();
    for (auto _ : state) {
        failure = transaction.run(handle);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        adapter.clearLogs();  // the in-memory logs would grow with every iteration
    }
    const double iterations = static_cast<double>(state.iterations());
    const double modeledNs =
        static_cast<double>(adapter.modeledTimeNs() - modeledBefore) / std::max(iterations, 1.0);
    double floorNs = bench::physicalFloorNs(transaction, session.bitTimeNs, session.usbFrameNs);
    if (transaction.framesFromTransfers) {
        // The floor counts the frames that the link's bandwidth needs for the
        // transfers as they were made (the adapter charges the same).
        const uint64_t frames = framesNeeded(calls, bytesPerFrame(session.usbFrameNs));
        floorNs = transaction.busBits * session.bitTimeNs +
                  static_cast<double>(frames) * session.usbFrameNs;
        state.counters["floor_frames"] = static_cast<double>(frames);
        state.counters["bus_us"] = transaction.busBits * session.bitTimeNs / 1000;
        state.counters["bytes_out"] = static_cast<double>(calls.bytesOut);
        state.counters["bytes_back"] = static_cast<double>(calls.bytesBack);
    }
    state.counters["modeled_us"] = modeledNs / 1000;
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["modeled_over_floor"] = modeledNs / floorNs;
    state.counters["bit_time_ns"] = session.bitTimeNs;
    state.counters["usb_frame_ns"] = session.usbFrameNs;
    state.counters["usb_writes"] = calls.writes;
    state.counters["usb_reads"] = calls.reads;
    state.counters["usb_purges"] = calls.purges;
    bench::reportWaits(state, waitsBefore);
}

void measureModeled(benchmark::State& state, const bench::Transaction& transaction,
                    uint32_t clockRate) {
    measureOn(state, transaction, sessionAt(clockRate));
}

// A checked transaction of up to 4096 bytes at these rates is one USB write
// and one USB read, with nothing purged: anything else is an error. (The
// first one after the initialisation reads the lines free in a round trip
// of its own before it; it runs before the count.)
void measureChecked(benchmark::State& state, const bench::Transaction& transaction,
                    CheckedChannel kind) {
    const RateSession& session = sessionOf(kind, kind.timingChecked(), kind.options());
    if (session.error.empty()) {
        transaction.run(session.channel->handle());
        adapter.clearLogs();
        const std::string failure = transaction.run(session.channel->handle());
        const UsbCalls calls = usbCalls(adapter.callLog());
        if (failure.empty() && (calls.writes != 1 || calls.reads != 1 || calls.purges != 0)) {
            const std::string error = "USB calls: " + std::to_string(calls.writes) + " writes, " +
                                      std::to_string(calls.reads) + " reads, " +
                                      std::to_string(calls.purges) + " purges";
            state.SkipWithError(error.c_str());
            return;
        }
    }
    measureOn(state, transaction, session);
}

// A bus service: on the checked transactions' channel, run once first (the
// first transaction after the initialisation reads the lines free in a round
// trip of its own), then measured with the calls of one run counted.
void measureService(benchmark::State& state, const bench::Transaction& transaction,
                    CheckedChannel kind) {
    const RateSession& session =
        sessionOf(kind, kind.timingChecked(), kind.options(), bench::servicesBusJson(transaction));
    if (session.error.empty()) transaction.run(session.channel->handle());
    measureOn(state, transaction, session);
}

// The longest FT_Write of the call log: the stream of a fast transfer.
std::vector<uint8_t> longestWrite(const std::string& callLog) {
    std::string longest;
    for (const auto& line : observer_text::lines(callLog)) {
        const Json call = Json::parse(line);
        if (call.at("call") == "FT_Write" &&
            call.at("data").get<std::string>().size() > longest.size())
            longest = call.at("data").get<std::string>();
    }
    return observer_text::unhex(longest);
}

bench::Transaction transactionNamed(const std::string& name) {
    for (const bench::Transaction& transaction : bench::transactions(confAt(kThroughputRate))) {
        if (transaction.name == name) return transaction;
    }
    throw std::logic_error("no transaction " + name);
}

using WriteFunction = FT_STATUS (*)(FT_HANDLE, const void*, uint32_t, uint32_t*);
using PurgeFunction = FT_STATUS (*)(FT_HANDLE, uint32_t);

void measureThroughput(benchmark::State& state) {
    const RateSession& session = sessionAt(kThroughputRate);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const FT_HANDLE handle = session.channel->handle();
    adapter.clearLogs();
    const std::string failure = transactionNamed("FastWrite/4096").run(handle);
    const std::vector<uint8_t> stream = longestWrite(adapter.callLog());
    auto write = reinterpret_cast<WriteFunction>(bench::driverFunction("FT_Write"));
    auto purge = reinterpret_cast<PurgeFunction>(bench::driverFunction("FT_Purge"));
    if (!failure.empty() || stream.empty() || write == nullptr || purge == nullptr) {
        state.SkipWithError(failure.empty() ? "no fast-write stream in the call log"
                                            : failure.c_str());
        return;
    }
    const auto length = static_cast<uint32_t>(stream.size());
    for (auto _ : state) {
        uint32_t sent = 0;
        if (write(handle, stream.data(), length, &sent) != FT_OK || sent != length) {
            state.SkipWithError("FT_Write did not take the stream");
            break;
        }
        purge(handle, 1);  // the replies are not wanted
        adapter.clearLogs();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
    state.counters["command_bytes"] = length;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!bench::AdapterControl::available()) {
        std::fprintf(stderr,
                     "adapter_bench: the loaded driver is not the virtual adapter; put the "
                     "adapter's folder first in LD_LIBRARY_PATH (bench/run.sh does)\n");
        return 1;
    }
    benchmark::AddCustomContext("driver", bench::loadedDriverPath());

    for (uint32_t clockRate : kClockRates) {
        for (const bench::Transaction& transaction : bench::transactions(confAt(clockRate))) {
            const std::string name =
                "Modeled/" + transaction.name + "/" + std::to_string(clockRate / 1000) + "kHz";
            auto* registered =
                benchmark::RegisterBenchmark(name.c_str(), measureModeled, transaction, clockRate);
            registered->Unit(benchmark::kMicrosecond);
            if (transaction.waits) registered->UseRealTime();
        }
    }
    // Checked/Type8/Latency2/Transfer/Write/3/400kHz
    for (uint32_t type : kCheckedTypes) {
        for (uint8_t latency : kCheckedLatenciesMs) {
            for (uint32_t clockRate : kCheckedRates) {
                for (const bench::Transaction& transaction : bench::checkedTransactions(true)) {
                    const std::string name = "Checked/Type" + std::to_string(type) + "/Latency" +
                                             std::to_string(latency) + "/" + transaction.name +
                                             "/" + std::to_string(clockRate / 1000) + "kHz";
                    benchmark::RegisterBenchmark(name.c_str(), measureChecked, transaction,
                                                 CheckedChannel{type, clockRate, latency})
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
    // Services/Type8/Scan/Auto/5/100kHz
    for (uint32_t type : kCheckedTypes) {
        for (uint32_t clockRate : kServiceRates) {
            for (const bench::Transaction& transaction : bench::busServices(true)) {
                const std::string name = "Services/Type" + std::to_string(type) + "/" +
                                         transaction.name + "/" + std::to_string(clockRate / 1000) +
                                         "kHz";
                benchmark::RegisterBenchmark(name.c_str(), measureService, transaction,
                                             CheckedChannel{type, clockRate, kLatencyMs})
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::RegisterBenchmark("Throughput/FastWrite4096", measureThroughput)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    current.channel.reset();
    benchmark::Shutdown();
    return 0;
}
