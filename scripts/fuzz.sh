#!/usr/bin/env bash
# Builds the fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs it.
#
#   scripts/fuzz.sh smoke [runs]               every seed and regression input, then
#                                              mutations up to `runs` executions (default
#                                              20000), from a fixed random seed
#   scripts/fuzz.sh campaign [runs] [workers]  a long campaign of `runs` executions (default
#                                              10000000) in `workers` processes (default 6);
#                                              corpus and findings in build/fuzz-campaign
#   scripts/fuzz.sh run <input>...             runs inputs once, e.g. a finding;
#                                              TAVREL_FUZZ_TRACE=1 lists the calls made
#
# Ends with status 0 when the fuzz target found nothing. fuzz/README.md describes
# the target, the input format, the corpus and the regression inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
mode=${1:-smoke}

mkdir -p "$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVREL_FUZZ=ON -DTAVREL_BUILD_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
ninja -C "$build" -j4 tavrel_fuzz >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log"; exit 1; }
fuzzer=$build/fuzz/tavrel_fuzz

# Options of every run: the library's messages on standard output are not
# wanted, a call that runs 30 s has hung.
common=(-close_fd_mask=1 -timeout=30 -rss_limit_mb=2048 -max_len=4096)

case $mode in
  smoke)
    runs=${2:-20000}
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/corpus"
    # New inputs go to the scratch corpus; the repository's corpus is read only.
    start=$(date +%s%N)
    status=0
    "$fuzzer" "${common[@]}" -seed=1 -runs="$runs" -artifact_prefix="$work/" \
      "$work/corpus" "$root/fuzz/corpus" "$root/fuzz/regressions" >"$work/log" 2>&1 || status=$?
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/log" || true
    if [[ $status -ne 0 ]]; then
      tail -n 60 "$work/log"
      for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [[ -e $finding ]] && cp "$finding" "$root/build/" && echo "kept: build/$(basename "$finding")"
      done
      echo "fuzz smoke: FAILED"
      exit 1
    fi
    printf 'fuzz smoke: %s executions, no finding, %d.%01d s\n' "$runs" $((elapsed_ms / 1000)) \
      $((elapsed_ms % 1000 / 100))
    ;;
  campaign)
    runs=${2:-10000000}
    workers=${3:-6}
    out=$root/build/fuzz-campaign
    mkdir -p "$out/corpus" "$out/findings"
    log=$out/campaign-$(date +%Y%m%d-%H%M%S).log
    # Fork mode: the workers share the corpus, and a finding is kept while
    # the campaign goes on.
    (cd "$out" && "$fuzzer" "${common[@]}" -fork="$workers" -runs="$runs" \
       -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/findings/" \
       "$out/corpus" "$root/fuzz/corpus" "$root/fuzz/regressions") 2>&1 | tee "$log" |
      grep -E --line-buffered '^#[0-9]+:|INFO: fuzzed|crash|ERROR' || true
    echo "--- campaign log: $log"
    grep -E '^#[0-9]+:' "$log" | tail -n 1
    # The coverage of the whole corpus, measured afresh in one process.
    "$fuzzer" "${common[@]}" -runs=0 "$out/corpus" 2>&1 | grep -E 'INITED' || true
    findings=$(find "$out/findings" -type f | wc -l)
    echo "findings: $findings (in $out/findings)"
    [[ $findings -eq 0 ]]
    ;;
  run)
    shift
    "$fuzzer" "${common[@]}" -runs=1 "$@"
    ;;
  *)
    echo "usage: scripts/fuzz.sh smoke [runs] | campaign [runs] [workers] | run <input>..." >&2
    exit 2
    ;;
esac
