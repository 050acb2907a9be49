#!/usr/bin/env bash
# Runs the benchmark suite of a build folder and prints its tables:
# library_bench against the instant driver, adapter_bench against the virtual
# adapter (each finds its driver by the driver's file name through
# LD_LIBRARY_PATH), then bench_report on their JSON results.
#
# Usage: bench/run.sh <build folder> [--smoke] [benchmark flags...]
#   --smoke   a few iterations of every benchmark: checks that each
#             transaction works, measures nothing worth keeping
# Results: <build folder>/bench/results/{library,adapter}.json and report.md.
# Exits 1 when a program fails or a benchmark reports an error.
set -uo pipefail
build=$(cd "${1:?usage: bench/run.sh <build folder> [--smoke] [benchmark flags...]}" && pwd)
shift
flags=()
if [[ ${1:-} == --smoke ]]; then
  flags=(--benchmark_min_time=0.001)
  shift
fi
results=$build/bench/results
mkdir -p "$results"

run() {  # run <program> <driver folder> [benchmark flags...]
  local program=$1 driver=$2
  shift 2
  echo "=== $program (driver from $driver)"
  LD_LIBRARY_PATH=$driver "$build/bench/$program" --benchmark_out="$results/${program%_bench}.json" \
    --benchmark_out_format=json "${flags[@]}" "$@"
}

status=0
run library_bench "$build/bench/instant-driver" "$@" || status=1
run adapter_bench "$build/adapter" "$@" || status=1
# The daemon's rows (BENCHMARKS.md, "The daemon"): wall times of whole processes, not in the report.
if [[ -x $build/bench/daemon_bench ]]; then
  run daemon_bench "$build/adapter" "$@" || status=1
fi
"$build/bench/bench_report" "$results/library.json" "$results/adapter.json" >"$results/report.md" ||
  status=1
cat "$results/report.md"
exit $status
