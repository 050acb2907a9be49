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
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "channel_session.h"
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
    for (const bench::Transaction& transaction : all) {
        auto* registered =
            benchmark::RegisterBenchmark(transaction.name.c_str(), measureLibrary, transaction);
        if (transaction.waits) registered->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
