// Reports the library's waits within a benchmark's loop, if it waited, as
// counters per iteration: "waits" (calls), "wait_ms" (milliseconds asked for) and
// "wait_cpu_ns" (the thread CPU time that the sleeps themselves took, part
// of the CPU column).
#pragma once

#include <benchmark/benchmark.h>

#include "wait_counter.h"

namespace bench {

inline void reportWaits(benchmark::State& state, const WaitCount& before) {
    const WaitCount after = waitsSoFar();
    // None: no counters, which also keeps the coefficient of variation of
    // repeated runs (0 / 0) out of the JSON results.
    if (after.calls == before.calls) return;
    state.counters["waits"] = benchmark::Counter(static_cast<double>(after.calls - before.calls),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["wait_ms"] =
        benchmark::Counter(static_cast<double>(after.nanoseconds - before.nanoseconds) / 1e6,
                           benchmark::Counter::kAvgIterations);
    state.counters["wait_cpu_ns"] =
        benchmark::Counter(static_cast<double>(after.cpuNanoseconds - before.cpuNanoseconds),
                           benchmark::Counter::kAvgIterations);
}

}  // namespace bench
