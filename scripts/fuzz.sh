#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs them. The targets:
#
#   calls    public calls of the library against a driver that answers from the input
#   tool     the tool's whole run (arguments, records, the address change) against it
#   parsers  the adapter's scenario and state-file parsers
#   transfer checked transactions (I2C_Transfer) against the virtual adapter
#            made a hostile driver by the input
#   batch    batches, block reads and SMBus transactions against the virtual
#            adapter, made a hostile driver the same way
#   cli      tavrel-i2c's whole run (its command line, the command) against the driver
#   i2cd     the daemon's request decoder (tavrel-i2cd's protocol)
#
#   scripts/fuzz.sh smoke [runs]                         every target: each regression
#                 input once (an open defect listed in fuzz/regressions/OPEN is
#                 named so), then its seeds and the passing regression inputs
#                 and mutations up to `runs` executions (default 4000; the
#                 transfer and batch targets, whose inputs run whole transactions on the
#                 adapter, an eighth of them), from a fixed random seed
#   scripts/fuzz.sh campaign <target> [seconds] [workers] a campaign of `seconds`
#                 (default 1800) in `workers` processes (default 5); corpus and
#                 findings in build/fuzz-campaign/<target>
#   scripts/fuzz.sh run <target> <input>...               runs inputs once, e.g. a finding;
#                 TAVREL_FUZZ_TRACE=1 lists the calls made
#
# Ends with status 0 when no fuzz target found anything. fuzz/README.md describes
# the targets, their input formats, the corpora and the regression inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
mode=${1:-smoke}
targets=(calls tool parsers transfer batch cli i2cdev i2cd)

executable() {
  case $1 in
    calls) echo "$build/fuzz/tavrel_fuzz" ;;
    tool) echo "$build/fuzz/tavrel_fuzz_tool" ;;
    parsers) echo "$build/fuzz/tavrel_fuzz_parsers" ;;
    transfer) echo "$build/fuzz/tavrel_fuzz_transfer" ;;
    batch) echo "$build/fuzz/tavrel_fuzz_batch" ;;
    cli) echo "$build/fuzz/tavrel_fuzz_cli" ;;
    i2cdev) echo "$build/fuzz/tavrel_fuzz_i2cdev" ;;
    i2cd) echo "$build/fuzz/tavrel_fuzz_i2cd" ;;
    *) echo "unknown fuzz target '$1' (calls, tool, parsers, transfer, batch, cli, i2cdev or i2cd)" >&2; exit 2 ;;
  esac
}

# Options of every run of a target: the library's and the tool's messages on
# standard output are not wanted, a run of 30 s has hung.
options() {
  local common=(-close_fd_mask=1 -timeout=30 -rss_limit_mb=2048 -max_len=4096)
  [[ $1 == parsers ]] && common+=(-dict="$root/fuzz/adapter_parsers.dict")
  [[ $1 == cli ]] && common+=(-dict="$root/fuzz/i2c_tool.dict")
  printf '%s\n' "${common[@]}"
}

# inputs <target>: the repository's seed and regression folders of the target that exist.
inputs() {
  local folder
  for folder in "$root/fuzz/corpus/$1" "$root/fuzz/regressions/$1"; do
    if [[ -d $folder ]]; then echo "$folder"; fi
  done
}

# driver_folder <target>: the driver module the target's program loads.
driver_folder() {
  if [[ $1 == transfer || $1 == batch ]]; then echo "$build/adapter"
  elif [[ $1 != i2cd ]]; then echo "$build/fuzz/driver"; fi  # i2cd loads no driver
}

# open_defect <target>/<name>: whether fuzz/regressions/OPEN lists the input as
# showing a defect that is not mended yet.
open_defect() {
  [[ -f $root/fuzz/regressions/OPEN ]] && grep -qxF "$1" <(sed 's/[[:space:]]*#.*//' "$root/fuzz/regressions/OPEN")
}

# build <target>...: configures build/fuzz and builds the targets' programs.
# Campaigns of several targets may start side by side: one configures and
# builds at a time (the others wait on the lock), then each has its program.
build() {
  local names=() target
  for target in "$@"; do names+=("$(basename "$(executable "$target")")"); done
  mkdir -p "$root/build"
  exec 9>"$root/build/fuzz.lock"
  flock 9
  # TAVREL_FUZZ_QUICK_BUILD=1 (the test command's smoke run): line tables
  # only (-g1), a quicker build whose reports still name files and lines;
  # campaigns keep -g. Both at -O2: the optimisation decides the coverage the
  # mutations follow, and the smoke run's seed must find what it found before.
  local debug_info=()
  if [[ ${TAVREL_FUZZ_QUICK_BUILD:-0} == 1 ]]; then
    debug_info=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${debug_info[@]}" \
    -DTAVREL_FUZZ=ON -DTAVREL_BUILD_TESTS=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
  ninja -C "$build" -j "${TAVREL_BUILD_JOBS:-4}" "${names[@]}" >"$build.build.log" 2>&1 ||
    { tail -n 40 "$build.build.log"; exit 1; }
  exec 9>&-
}

# replay <target> <work>: runs each regression input of the target once and
# prints a line for each that fails, open defect or not; copies the passing
# ones into <work>/passing. Prints the number of failures last.
replay() {
  local target=$1 work=$2 fuzzer input name failures=0
  fuzzer=$(executable "$target")
  mapfile -t opts < <(options "$target")
  mkdir -p "$work/passing"
  for input in "$root/fuzz/regressions/$target"/*; do
    [[ -f $input ]] || continue
    name=$(basename "$input")
    if "$fuzzer" "${opts[@]}" -runs=1 "$input" >"$work/replay.log" 2>&1; then
      cp "$input" "$work/passing/"
      continue
    fi
    failures=$((failures + 1))
    if open_defect "$target/$name"; then
      echo "fuzz regression $target/$name: fails, an open defect (fuzz/regressions/OPEN)" >&2
    else
      echo "fuzz regression $target/$name: FAILS, not listed as open" >&2
    fi
    grep -m1 -E '^(transfer target|batch target|fuzz target|fuzz driver):|^SUMMARY' "$work/replay.log" | sed 's/^/  /' >&2 || true
  done
  echo "$failures"
}

# smoke_one <target> <runs>: prints one line (and one per failing regression
# input); fails on a finding.
smoke_one() {
  local target=$1 runs=$2 fuzzer work status=0 start elapsed_ms failing
  fuzzer=$(executable "$target")
  mapfile -t opts < <(options "$target")
  work=$(mktemp -d)
  mkdir "$work/corpus"
  start=$(date +%s%N)
  failing=$(replay "$target" "$work")
  # New inputs go to the scratch corpus; the repository's corpora are read only.
  local folders=("$work/corpus" "$work/passing")
  [[ -d $root/fuzz/corpus/$target ]] && folders+=("$root/fuzz/corpus/$target")
  "$fuzzer" "${opts[@]}" -seed=1 -runs="$runs" -artifact_prefix="$work/" \
    "${folders[@]}" >"$work/log" 2>&1 || status=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [[ $status -ne 0 ]]; then
    tail -n 60 "$work/log"
    for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [[ -e $finding ]] && cp "$finding" "$root/build/" && echo "kept: build/$(basename "$finding")"
    done
    echo "fuzz smoke $target: FAILED: $failing regression inputs fail (listed above)," \
      "and the mutations found: $(grep -m1 -E '^(transfer target|batch target|fuzz target|fuzz driver):|^SUMMARY' "$work/log" || true)"
    rm -rf "$work"
    return 1
  fi
  if [[ $failing -ne 0 ]]; then
    echo "fuzz smoke $target: FAILED: $failing regression inputs fail (listed above);" \
      "the mutations found nothing new in $runs executions"
    rm -rf "$work"
    return 1
  fi
  printf 'fuzz smoke %s: %s executions, no finding, %s, %d.%01d s\n' "$target" "$runs" \
    "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)" \
    $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
  rm -rf "$work"
}

case $mode in
  smoke)
    runs=${2:-4000}
    build "${targets[@]}"
    failures=0
    for target in "${targets[@]}"; do
      target_runs=$runs
      [[ $target == transfer || $target == batch ]] && target_runs=$(( (runs + 7) / 8 ))
      smoke_one "$target" "$target_runs" || failures=$((failures + 1))
    done
    [[ $failures -eq 0 ]]
    ;;
  campaign)
    target=${2:?usage: scripts/fuzz.sh campaign <target> [seconds] [workers]}
    seconds=${3:-1800}
    workers=${4:-5}
    build "$target"
    mapfile -t opts < <(options "$target")
    out=$root/build/fuzz-campaign/$target
    mkdir -p "$out/corpus" "$out/findings"
    # The campaign runs a copy of the program and the fuzz driver, so that a
    # build during the campaign does not change what its workers run.
    rm -rf "$out/bin"
    mkdir -p "$out/bin"
    cp "$(executable "$target")" "$out/bin/"
    driver=$(driver_folder "$target")
    if [[ -d $driver ]]; then cp "$driver/"* "$out/bin/"; fi
    fuzzer=$out/bin/$(basename "$(executable "$target")")
    export LD_LIBRARY_PATH=$out/bin
    log=$out/campaign-$(date +%Y%m%d-%H%M%S).log
    # Fork mode: the workers share the corpus, and a finding is kept while
    # the campaign goes on.
    (cd "$out" && "$fuzzer" "${opts[@]}" -fork="$workers" -max_total_time="$seconds" \
       -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/findings/" \
       "$out/corpus" $(inputs "$target")) >"$log" 2>&1 || true
    echo "--- campaign log: $log"
    grep -E '^#[0-9]+:' "$log" | tail -n 1
    # The coverage of the whole corpus, measured afresh in one process.
    "$fuzzer" "${opts[@]}" -runs=0 "$out/corpus" 2>&1 | grep -E 'INITED' || true
    # libFuzzer also keeps inputs that ran slowly (slow-unit-*): not findings.
    findings=$(find "$out/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o \
      -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    echo "findings: $findings (in $out/findings)," \
      "slow inputs: $(find "$out/findings" -type f -name 'slow-unit-*' | wc -l)"
    [[ $findings -eq 0 ]]
    ;;
  run)
    target=${2:?usage: scripts/fuzz.sh run <target> <input>...}
    shift 2
    build "$target"
    fuzzer=$(executable "$target")
    mapfile -t opts < <(options "$target")
    "$fuzzer" "${opts[@]}" -runs=1 "$@"
    ;;
  *)
    echo "usage: scripts/fuzz.sh smoke [runs] | campaign <target> [seconds] [workers] |" \
      "run <target> <input>..." >&2
    exit 2
    ;;
esac
