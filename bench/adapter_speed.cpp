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
// Throughput/FastWrite4096: the command stream of a 4096-byte fast write,
// written straight to the adapter again and again: command bytes per second
// of CPU through its engine and bus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "channel_session.h"
#include "loaded_driver.h"
#include "transactions.h"
#include "wait_report.h"

namespace {

using Json = nlohmann::json;

// I2C clock rates: the tool's 10 kHz, standard mode, fast mode, fast mode plus.
constexpr uint32_t kClockRates[] = {10000, 100000, 400000, 1000000};
constexpr uint8_t kLatencyMs = 2;  // the tool's, and the least a real chip takes
constexpr uint32_t kThroughputRate = 400000;

// One type 8 channel (high-speed USB) with a 256-byte register device at
// kDeviceAddress, its memory all ones (see transactions.cpp).
std::string scenario() {
    std::string memory;
    for (int i = 0; i < 256; ++i)
        memory += "FF";
    return R"({"devices": [{"type": 8, "bus": [{"kind": "register", "address": )" +
           std::to_string(bench::kDeviceAddress) + R"(, "size": 256, "data": ")" + memory +
           R"("}]}]})";
}

ChannelConf confAt(uint32_t clockRate) {
    return {clockRate, kLatencyMs, 0};
}

const bench::AdapterControl adapter;

// The channel of the current clock rate; a benchmark at another rate loads
// the scenario afresh and initialises the channel at its rate.
struct RateSession {
    uint32_t clockRate = 0;
    std::unique_ptr<bench::ChannelSession> channel;
    std::string error;
    double bitTimeNs = 0;
    double usbFrameNs = 0;
};
RateSession current;

const RateSession& sessionAt(uint32_t clockRate) {
    if (current.channel != nullptr && current.clockRate == clockRate) return current;
    current.channel.reset();
    current = RateSession{};
    current.clockRate = clockRate;
    if (!adapter.load(scenario(), &current.error)) return current;
    current.channel = std::make_unique<bench::ChannelSession>(confAt(clockRate));
    current.error = current.channel->error();
    if (!current.error.empty()) return current;
    const Json device = Json::parse(adapter.state()).at("devices").at(0);
    current.bitTimeNs = device.at("engine").at("bit_time_ns").get<double>();
    current.usbFrameNs = device.at("usb_frame_ns").get<double>();
    return current;
}

// Warnings of the transcript other than the ones the library's prescribed
// streams cause: contention after a byte that ends in a 1, and a fast read
// acknowledging its last byte before the stop.
std::string unexpectedWarnings(const std::string& transcript) {
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" warning ");
        if (at == std::string::npos) continue;
        const std::string text = line.substr(at + 9);
        if (text.rfind("contention on SDA: the chip drives it high while a device pulls it low",
                       0) == 0 ||
            text.rfind("the master acknowledged the last byte read", 0) == 0) {
            continue;
        }
        return "unexpected adapter warning: " + text;
    }
    return "";
}

void measureModeled(benchmark::State& state, const bench::Transaction& transaction,
                    uint32_t clockRate) {
    const RateSession& session = sessionAt(clockRate);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const FT_HANDLE handle = session.channel->handle();

    // One transaction first: it must do what it should on the bus.
    adapter.clearLogs();
    std::string failure = transaction.run(handle);
    if (failure.empty()) failure = unexpectedWarnings(adapter.transcript());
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
    const double floorNs =
        bench::physicalFloorNs(transaction, session.bitTimeNs, session.usbFrameNs);
    state.counters["modeled_us"] = modeledNs / 1000;
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["modeled_over_floor"] = modeledNs / floorNs;
    state.counters["bit_time_ns"] = session.bitTimeNs;
    state.counters["usb_frame_ns"] = session.usbFrameNs;
    bench::reportWaits(state, waitsBefore);
}

std::vector<uint8_t> fromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The longest FT_Write of the call log: the stream of a fast transfer.
std::vector<uint8_t> longestWrite(const std::string& callLog) {
    std::istringstream lines(callLog);
    std::string longest;
    for (std::string line; std::getline(lines, line);) {
        const Json call = Json::parse(line);
        if (call.at("call") == "FT_Write" &&
            call.at("data").get<std::string>().size() > longest.size())
            longest = call.at("data").get<std::string>();
    }
    return fromHex(longest);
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
    benchmark::RegisterBenchmark("Throughput/FastWrite4096", measureThroughput)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    current.channel.reset();
    benchmark::Shutdown();
    return 0;
}
