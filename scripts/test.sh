#!/usr/bin/env bash
# Builds everything and runs every test: the native build, the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer), a ThreadSanitizer build of
# the library, the adapter and the thread test, the 32-bit Windows build under
# wine, the 64-bit Windows build's platform checks under wine (64-bit), a
# smoke run of the fuzz targets and one of the benchmarks; installs them and
# builds and runs programs against the install; builds the Debian packages
# from debian/ twice (reproducible, lintian --pedantic) and uses them; tests
# and type-checks the Python package. Installs
# what it needs first. Ends with "N passed, N failed".
#
# The suites run side by side: builds keep the cores busy while the tests,
# which mostly wait (the library's fixed sleeps, the tool's wait for the next
# second), run many at a time. The suites that need nothing of the native
# build start with it; the others (the Windows suites run its CLI harnesses,
# the benchmark smoke its programs) start once it is built (the schedule at
# the end). Each suite's output goes to build/<suite>.log and is shown when
# the suite ends, followed by its result and how long it took.
#
# Adding a suite: write a function that records its result with
# `record <suite> <passed> <failed>` (or use run_suite), then start it side by
# side with `start <suite> <function> [arguments...]` in the schedule, before
# `finish_all`.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Tests mostly sleep: run four per core, but not more than 32 at a time.
test_jobs=$((jobs * 4 > 32 ? 32 : jobs * 4))
export TAVREL_TEST_JOBS=$test_jobs
# Several builds run side by side: each compiles one file per core (ninja's
# own default is two more), which keeps the cores busy without holding a
# dozen large compilations in memory at once on a small machine.
export TAVREL_BUILD_JOBS=$jobs
"$root/scripts/setup.sh" windows || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
results=$root/build/results
rm -rf "$results"
mkdir -p "$results"

# record <suite> <passed> <failed>
record() {
  echo "$2 $3" >"$results/$1"
}

# build_suite <suite> <build folder> <cmake arguments...>: configures and
# builds; a failure is recorded as one failed test.
build_suite() {
  local name=$1 build=$2
  shift 2
  echo "=== $name: configure and build ($build)"
  if ! cmake -S "$root" -B "$build" -G Ninja "$@" >"$build.configure.log" 2>&1 ||
     ! ninja -C "$build" -j "$TAVREL_BUILD_JOBS" >"$build.build.log" 2>&1; then
    cat "$build.configure.log" "$build.build.log" 2>/dev/null | tail -n 60
    echo "=== $name: build failed"
    record "$name" 0 1
    return 1
  fi
}

# ctest_suite <suite> <build folder>: runs the folder's tests and records them.
ctest_suite() {
  local name=$1 build=$2
  echo "=== $name: test"
  local log="$build.ctest.log"
  (cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 300 </dev/null) >"$log" 2>&1
  grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z $line ]]; then
    echo "=== $name: no test summary"
    record "$name" 0 1
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  record "$name" $((total - bad)) "$bad"
}

# run_suite <suite> <build folder> <cmake arguments...>: builds, then tests.
run_suite() {
  build_suite "$@" && ctest_suite "$1" "$2"
}

# ---- side by side ------------------------------------------------------------------
declare -A suite_pid=() suite_start=()

# start <suite> <command...>: runs the command in the background, its output
# in build/<suite>.log. Until it records a result, the suite counts as one
# failure.
start() {
  local name=$1
  shift
  record "$name" 0 1
  ("$@") >"$root/build/$name.log" 2>&1 </dev/null &
  suite_pid[$name]=$!
  suite_start[$name]=$SECONDS
  echo "=== $name: started"
}

# finish_all: waits for the started suites; shows each one's output, result
# and time as it ends.
finish_all() {
  local pid name p f
  while [[ ${#suite_pid[@]} -gt 0 ]]; do
    pid=
    wait -n -p pid "${suite_pid[@]}"
    [[ -n $pid ]] || break
    for name in "${!suite_pid[@]}"; do
      [[ ${suite_pid[$name]} == "$pid" ]] || continue
      unset "suite_pid[$name]"
      cat "$root/build/$name.log"
      read -r p f <"$results/$name"
      echo "=== $name: $p passed, $f failed, done after $((SECONDS - suite_start[$name])) s"
    done
  done
}

mkdir -p "$root/build"

# The test command's builds keep line tables only (-g1): sanitizer reports and
# backtraces still name files and lines, and each build compiles and links
# about a sixth faster than with full debug information.
# The Windows builds (Debug) take their Debug flags through TAVREL_DEBUG_INFO:
# none at all (-g0). No sanitizer or debugger reads them under wine, and the
# MinGW linker spends most of a link on them.
export TAVREL_DEBUG_INFO="-DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_CXX_FLAGS_DEBUG=-g0"
debug_info=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# ---- the suites ---------------------------------------------------------------------------------
# check_suite <suite> <script> <arguments...>: a check script that writes
# "<passed> <failed>" into the file given as its result argument
# (build/<suite>.result).
check_suite() {
  local name=$1 script=$2
  shift 2
  local result=$root/build/$name.result
  echo "0 1" >"$result"
  bash "$script" "$@"
  local p f
  read -r p f <"$result" 2>/dev/null || { p=0; f=1; }
  record "$name" "$p" "$f"
}

# The 32-bit Windows build under wine; its CLI harness is the native build's.
# Then the README's Windows commands as they stand (their own build folder, no
# cross-built dependencies), the ZIP, and the full Windows build's install and
# ZIP, which need that build.
windows_suite() {
  "$root/scripts/test-windows.sh" "$root/build"
  local wp wf
  read -r wp wf <"$root/build/windows.result" 2>/dev/null || { wp=0; wf=1; }
  record windows "$wp" "$wf"
  echo "=== windows package: the README's Windows build, the ZIP"
  check_suite windows-package "$root/tests/install/check_windows_package.sh" \
    "$root/build/windows-package" "$root/build/windows-package.result" "$root/build/windows/build"
}

# The 64-bit Windows build under wine64: only what differs by platform
# (loading, the 104-byte record, no __stdcall, the export tables, the tools'
# golden outputs), then its install and ZIP.
windows64_suite() {
  "$root/scripts/test-windows.sh" --bits 64 "$root/build"
  local wp wf
  read -r wp wf <"$root/build/windows64.result" 2>/dev/null || { wp=0; wf=1; }
  record windows64 "$wp" "$wf"
  echo "=== windows64 package: the install and the ZIP"
  check_suite windows64-package "$root/tests/install/check_windows_package.sh" \
    "$root/build/windows64-package" "$root/build/windows64-package.result" "$root/build/windows64/build" 64
}

# Install and use: the native build installed into a temporary prefix; the
# CMake-package and pkg-config consumers, the README's C example and the
# Python example built against it and run against the installed adapter; the
# Debian packages.

# The Debian packages, built from debian/ as a distribution builds them
# (twice, for the reproducibility check), lintian --pedantic, and a use of them
# from a throw-away root. Independent of the other builds.
start debian check_suite debian "$root/tests/install/check_debian_packages.sh" "$root/build/debian" \
  "$root/build/debian.result"

# The Python package (python/): its pytest suite, in process against the
# native build's library and the adapter (each test counted), and mypy over
# the package, its tests and the Python example (one test). Debian's python3,
# pytest and mypy, as on a fresh machine.
python_suite() {
  local build=$root/build/native out=$root/build/python p=0 f=0
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$root/python" && PYTHONDONTWRITEBYTECODE=1 PYTEST_DISABLE_PLUGIN_AUTOLOAD=1 \
     PYTHONPATH="$root/python" LD_LIBRARY_PATH="$build:$build/adapter" \
     /usr/bin/python3 -m pytest -q -p no:cacheprovider --junitxml="$out/pytest.xml" tests \
     --driver-without-entry-point "$build/adapter-without/FT_Read")
  # Passed and failed from the report; a skipped test counts as failed here.
  read -r p f < <(/usr/bin/python3 -c '
import sys, xml.etree.ElementTree as tree
suite = tree.parse(sys.argv[1]).getroot()
suite = suite if suite.tag == "testsuite" else suite.find("testsuite")
total, bad = int(suite.get("tests")), sum(int(suite.get(k)) for k in ("failures", "errors", "skipped"))
print(total - bad, bad if total else 1)' "$out/pytest.xml" 2>/dev/null || echo "0 1")
  echo "=== python: mypy"
  # Its cache lives beside the results, kept from run to run (a cold check takes about 6 s).
  if (cd "$root/python" && /usr/bin/mypy --cache-dir "$root/build/python-mypy-cache" tavrel tests \
        ../examples/python/register_readback.py); then
    p=$((p + 1))
  else
    f=$((f + 1))
  fi
  record python "$p" "$f"
}

# ThreadSanitizer: a build of only the library, the adapter and the thread
# test (four threads, each on a channel of its own), and one run of that test.
# Any report of the sanitizer fails it (exit code 66).
tsan_suite() {
  local build=$root/build/tsan
  echo "=== tsan: configure and build ($build)"
  if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
         -DTAVREL_TSAN=ON -DTAVREL_WERROR=ON >"$build.configure.log" 2>&1 ||
     ! ninja -C "$build" -j "$TAVREL_BUILD_JOBS" threads_test >"$build.build.log" 2>&1; then
    cat "$build.configure.log" "$build.build.log" 2>/dev/null | tail -n 60
    echo "=== tsan: build failed"
    record tsan 0 1
    return
  fi
  echo "=== tsan: test"
  if LD_LIBRARY_PATH="$build/adapter" TSAN_OPTIONS="halt_on_error=1" \
       "$build/tests/threads/threads_test" >"$build.test.log" 2>&1; then
    tail -n 1 "$build.test.log"
    record tsan 1 0
  else
    tail -n 80 "$build.test.log"
    echo "=== tsan: the thread test failed"
    record tsan 0 1
  fi
}

# The fuzz targets' smoke run (scripts/fuzz.sh smoke: their own clang build and
# a bounded number of executions over the seeds and regression inputs): one
# test per target, and one failed test if the build fails.
fuzz_smoke() {
  local log=$root/build/fuzz-smoke.log good bad
  TAVREL_FUZZ_QUICK_BUILD=1 "$root/scripts/fuzz.sh" smoke >"$log" 2>&1
  cat "$log"
  good=$(grep -cE '^fuzz smoke [a-z0-9]+: .*no finding' "$log" || true)
  bad=$(grep -cE '^fuzz smoke [a-z0-9]+: FAILED' "$log" || true)
  if [[ $good -eq 0 && $bad -eq 0 ]]; then
    echo "=== fuzz: the smoke run did not run"
    bad=1
  fi
  record fuzz "$good" "$bad"
}

# Benchmark smoke: every benchmark of the native build for a few iterations
# (bench/run.sh --smoke). One test: it passes when every measured transaction
# did what it should; no timing is judged.
bench_smoke() {
  if "$root/bench/run.sh" "$root/build/native" --smoke; then
    record bench 1 0
  else
    echo "=== bench: a benchmark failed"
    record bench 0 1
  fi
}
# ---- the schedule ----------------------------------------------------------------------------------
# First the suites that need nothing of the native build, side by side with
# it: the sanitizer suite, whose build and long tests are the longest chain
# of the run, at the command's own priority; ThreadSanitizer and the fuzz
# smoke five steps lower (nice), so that they take mostly what the other
# two leave (a build's last, largest units keep only one core busy) and the
# suites that wait for the native build start nearly as early as before.
lower_priority() {
  local nice
  nice=$(ps -o ni= -p "$BASHPID")
  renice -n $((nice + 5)) -p "$BASHPID" >/dev/null
  "$@"
}
start sanitize run_suite sanitize "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" \
  -DTAVREL_SANITIZE=ON -DTAVREL_WERROR=ON
start tsan lower_priority tsan_suite
start fuzz lower_priority fuzz_smoke

# The native build, which the other suites use: optimised (RelWithDebInfo)
# with warnings as errors, so that warnings and faults that only the
# optimiser brings out show up where they start; the install and package
# checks install from it, the Windows suites run its CLI harnesses.
native_built=0
# Its test programs are compiled with -O1 (the library, the adapter and the
# tools they test keep -O2): most of the build is the test programs'
# GoogleTest code, which the optimiser has nothing to find in.
build_suite native "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_info[@]}" \
  -DTAVREL_TEST_PROGRAM_FLAGS=-O1 -DTAVREL_WERROR=ON && native_built=1
echo "=== native: built after $SECONDS s"
if [[ $native_built -eq 1 ]]; then
  start native ctest_suite native "$root/build/native"
  start install check_suite install "$root/tests/install/check_install.sh" "$root/build/native" \
    "$root/build/install" "$root/build/install.result"
  start python python_suite
  start bench bench_smoke
fi
if [[ -x "$root/scripts/test-windows.sh" ]]; then
  start windows windows_suite
  start windows64 windows64_suite
fi

finish_all

# ---- the result: every suite's record, with any counted into passed and failed directly ----
for result in "$results"/*; do
  read -r p f <"$result"
  passed=$((passed + p))
  failed=$((failed + f))
done

echo "=== all suites done in $SECONDS s"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
