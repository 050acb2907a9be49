// The library's own CPU cost per call, measured against the instant driver
// (bench/instant_driver.cpp), which the library loads by the driver's file
// name like any driver: everything the CPU time shows beyond a few
// nanoseconds of driver is the library's.
//
// Times: the CPU column is the benchmark thread's CPU time. It excludes the
// time the library's fixed waits (Sleep) sleep, but includes the kernel's
// work for each sleep, which the "wait_cpu_ns" counter gives apart. Calls
// that wait are timed on the wall clock for the iteration count
// (UseRealTime); their waits are counted beside ("waits", "wait_ms").
//
// Driver/<kind>: the instant driver's own share of <kind>. The driver walks
// through a checked transaction's stream to answer it, which costs about as
// much as the library's building it. The benchmark records the driver calls
// of one <kind> (writes with their bytes, reads, queue polls, purges) and
// replays them on the driver alone; the report subtracts that from <kind>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "bus_services.h"
#include "channel_session.h"
#include "instant_record.h"
#include "loaded_driver.h"
#include "transactions.h"
#include "wait_report.h"

namespace {

// The channel configuration: 400 kHz, the tool's 2 ms latency, three-phase
// clocking. The instant driver does not care; the initialisation applies it.
constexpr ChannelConf kConf = {400000, 2, 0};

bench::ChannelSession* session = nullptr;

void measureLibrary(benchmark::State& state, const bench::Transaction& transaction) {
    if (!session->error().empty()) {
        state.SkipWithError(session->error().c_str());
        return;
    }
    const FT_HANDLE handle = session->handle();
    const bench::WaitCount before = bench::waitsSoFar();
    for (auto _ : state) {
        const std::string failure = transaction.run(handle);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    bench::reportWaits(state, before);
}

// One driver call of a recording.
struct DriverCall {
    uint8_t call;
    uint32_t count;
    std::vector<uint8_t> bytes;
};

// The driver calls of one run of `transaction`, or an error.
std::string recordDriverCalls(const bench::Transaction& transaction, FT_HANDLE handle,
                              std::vector<DriverCall>* calls) {
    auto startRecording =
        reinterpret_cast<instant::RecordFunction>(bench::driverFunction("instant_record"));
    auto recordedCount = reinterpret_cast<instant::RecordedCountFunction>(
        bench::driverFunction("instant_recorded_count"));
    auto recordedCall = reinterpret_cast<instant::RecordedCallFunction>(
        bench::driverFunction("instant_recorded_call"));
    if (startRecording == nullptr || recordedCount == nullptr || recordedCall == nullptr) {
        return "the loaded driver does not record its calls";
    }
    startRecording(1);
    const std::string failure = transaction.run(handle);
    startRecording(0);
    if (!failure.empty()) return failure;
    for (uint32_t i = 0; i < recordedCount(); ++i) {
        DriverCall call{};
        const uint8_t* bytes = nullptr;
        recordedCall(i, &call.call, &call.count, &bytes);
        if (call.call == instant::kWrite) call.bytes.assign(bytes, bytes + call.count);
        calls->push_back(std::move(call));
    }
    return "";
}

using WriteFunction = FT_STATUS (*)(void*, const void*, uint32_t, uint32_t*);
using ReadFunction = FT_STATUS (*)(void*, void*, uint32_t, uint32_t*);
using QueueFunction = FT_STATUS (*)(void*, uint32_t*);
using PurgeFunction = FT_STATUS (*)(void*, uint32_t);

void measureDriver(benchmark::State& state, const bench::Transaction& transaction) {
    if (!session->error().empty()) {
        state.SkipWithError(session->error().c_str());
        return;
    }
    std::vector<DriverCall> calls;
    const std::string failure = recordDriverCalls(transaction, session->handle(), &calls);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    auto write = reinterpret_cast<WriteFunction>(bench::driverFunction("FT_Write"));
    auto read = reinterpret_cast<ReadFunction>(bench::driverFunction("FT_Read"));
    auto queue = reinterpret_cast<QueueFunction>(bench::driverFunction("FT_GetQueueStatus"));
    auto purge = reinterpret_cast<PurgeFunction>(bench::driverFunction("FT_Purge"));
    uint32_t largestRead = 0;
    for (const DriverCall& call : calls) {
        if (call.call == instant::kRead) largestRead = std::max(largestRead, call.count);
    }
    std::vector<uint8_t> buffer(largestRead);
    void* const handle = reinterpret_cast<void*>(instant::kHandle);
    for (auto _ : state) {
        for (const DriverCall& call : calls) {
            uint32_t moved = 0;
            switch (call.call) {
                case instant::kWrite:
                    write(handle, call.bytes.data(), call.count, &moved);
                    break;
                case instant::kRead:
                    read(handle, buffer.data(), call.count, &moved);
                    break;
                case instant::kQueueStatus:
                    queue(handle, &moved);
                    break;
                case instant::kPurge:
                    purge(handle, call.count);
                    break;
                default:
                    break;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["driver_calls"] = static_cast<double>(calls.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (bench::AdapterControl::available()) {
        std::fprintf(stderr,
                     "library_bench: the loaded driver is the virtual adapter; put the instant "
                     "driver's folder first in LD_LIBRARY_PATH (bench/run.sh does)\n");
        return 1;
    }
    benchmark::AddCustomContext("driver", bench::loadedDriverPath());

    bench::ChannelSession channel(kConf);
    session = &channel;
    std::vector<bench::Transaction> all = bench::transactions(kConf);
    for (bench::Transaction& checked : bench::checkedTransactions(false))
        all.push_back(std::move(checked));
    for (bench::Transaction& service : bench::busServices(false))
        all.push_back(std::move(service));
    for (const bench::Transaction& transaction : all) {
        auto* registered =
            benchmark::RegisterBenchmark(transaction.name.c_str(), measureLibrary, transaction);
        if (transaction.waits) registered->UseRealTime();
    }
    for (const bench::Transaction& transaction : all) {
        const std::string name = "Driver/" + transaction.name;
        benchmark::RegisterBenchmark(name.c_str(), measureDriver, transaction);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
