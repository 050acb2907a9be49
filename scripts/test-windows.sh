#!/usr/bin/env bash
# Builds the Windows targets with the mingw-w64 tool chain and runs their
# tests under wine. The 32-bit build (the default) runs everything: the
# in-process test programs as .exe, the Windows-only checks (decoy driver,
# calling convention with a stack probe, export tables, record size) and the
# CLI suite, whose native harness runs tavrel.exe against the same golden
# files. The 64-bit build (--bits 64) runs only what differs by platform
# (TAVREL_TEST_SCOPE=platform): loading (the decoy driver, the DLL), the
# 104-byte record and the entry points through the binding, no __stdcall, the
# export tables and the tools' golden outputs (tavrel's, and tavrel-i2c's on the bus).
#
# Usage: scripts/test-windows.sh [--bits 32|64] [--repeat N] [build-root]   (default: <repo>/build)
# Builds in <build-root>/windows (64-bit: windows64; wine's prefix inside it),
# uses the native build in <build-root>/native for the CLI harness (building
# it when missing), writes "<passed> <failed>" to <build-root>/windows.result
# (windows64.result) and exits 0 only when every test passed. A missing prefix
# is created first.
#
# --repeat N builds once and then runs the whole suite N times, each time on a
# newly created prefix, so that a failure which comes only now and then shows
# up here rather than in CI: one line per run, then "K of N runs passed". Each
# run's log stays in <build-root>/windows/repeat/; windows.result counts the
# tests of all runs. To try it on fewer cores: taskset -c 0,1 scripts/test-windows.sh --repeat 5
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=  # empty: one run on the prefix as it is
bits=32
while [[ $# -gt 0 ]]; do
  case $1 in
    --repeat) repeat=${2:-x}; shift; [[ $# -gt 0 ]] && shift ;;
    --repeat=*) repeat=${1#--repeat=}; shift ;;
    --bits) bits=${2:-x}; shift; [[ $# -gt 0 ]] && shift ;;
    --bits=*) bits=${1#--bits=}; shift ;;
    *) break ;;
  esac
done
if [[ -n $repeat && ! $repeat =~ ^[1-9][0-9]*$ ]] || [[ ! $bits =~ ^(32|64)$ ]] ||
   [[ $# -gt 1 || ${1:-} == -* ]]; then
  echo "usage: scripts/test-windows.sh [--bits 32|64] [--repeat N] [build-root]"
  exit 2
fi
build_root=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
if [[ $bits == 32 ]]; then
  label=windows
  win=$build_root/windows
  result=$build_root/windows.result
  toolchain=$root/cmake/toolchain-i686-w64-mingw32.cmake
  scope=all
else
  label=windows64
  win=$build_root/windows64
  result=$build_root/windows64.result
  toolchain=$root/cmake/toolchain-x86_64-w64-mingw32.cmake
  scope=platform
fi
native=$build_root/native
deps=$win/deps
# The tests mostly wait: scripts/test.sh asks for more of them at a time than there are cores.
test_jobs=${TAVREL_TEST_JOBS:-$(nproc)}
# Its builds' parallel jobs: ninja's default, unless scripts/test.sh gives a number.
build_jobs=(${TAVREL_BUILD_JOBS:+-j "$TAVREL_BUILD_JOBS"})
mkdir -p "$win"

# A run that stops early still leaves a result: one failure.
echo "0 1" >"$result"

finish() {  # finish <passed> <failed> <message>
  echo "$1 $2" >"$result"
  echo "=== $label: $3"
  echo "$label: $1 passed, $2 failed"
  [[ $2 -eq 0 ]]
  exit $?
}

# step <log> <command...>: runs a build step quietly, shows the log's end when it fails.
step() {
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    return 1
  fi
}

"$root/scripts/setup.sh" windows || finish 0 1 "setup failed"

# ---- wine: its own prefix, one server for each test run -----------------------------------
export WINEPREFIX=$win/wineprefix
export WINEARCH=win$bits
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_environment="WINEPREFIX=$WINEPREFIX;WINEARCH=$WINEARCH;WINEDEBUG=$WINEDEBUG;WINEDLLOVERRIDES=$WINEDLLOVERRIDES"

# The process ids of the wine servers of this prefix.
wine_servers() {
  local p program
  for p in /proc/[0-9]*; do
    IFS= read -r -d '' program 2>/dev/null <"$p/cmdline" || continue
    [[ ${program##*/} == wineserver* ]] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
}

# Stops the prefix's server, and with it every wine process of the prefix.
stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1
  return 0
}
trap stop_wine EXIT
trap 'exit 130' INT TERM HUP

# A new prefix, settled: wineboot returns while its server still starts and
# stops wine's services, and the registry reaches the prefix's files only when
# that server ends, so the creation waits for the end of that server.
create_prefix() {
  stop_wine
  rm -rf "$WINEPREFIX"
  step "$win/wineboot.log" timeout 900 wineboot -i </dev/null || return 1
  timeout 300 wineserver -w </dev/null >/dev/null 2>&1 || return 1
  [[ -z $(wine_servers) && -s $WINEPREFIX/system.reg && -s $WINEPREFIX/user.reg ]]
}

# One server for the whole test run. A server that wine starts by itself ends
# as soon as no wine program runs (this system's wineserver wrapper passes
# -p0), so between two tests it may end, and a program that connects while it
# ends can lose its connection ("wine client error:0: recvmsg: Connection
# reset by peer", from a program still in its start-up).
# This one has no timeout: stop_wine ends it after the tests. The first program
# of a server starts wine's helper processes (services and device drivers),
# which inherit that program's output: they start here, on /dev/null, or a
# test that reads a program's output through a pipe would wait for them.
start_wine() {
  stop_wine
  wineserver -p </dev/null >/dev/null 2>&1
  server=$(wine_servers)
  [[ $server =~ ^[0-9]+$ ]] || return 1
  timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1
}

# wine_notes <ctest log>: for each failed test whose output shows trouble of
# wine's own, a line that says which and why. The test still counts as failed.
wine_notes() {
  awk -v label="$label" '
    function flush() {
      # A fault in a Windows program is an exception that wine reports (exit
      # code 5); a process that dies from SIGSEGV has faulted inside wine.
      if (why == "" && segv && !unhandled)
        why = "the process died from SIGSEGV inside wine, with no exception of the program reported"
      if (name != "" && why != "") print "=== " label ": " name " failed with wine trouble: " why
      name = ""; why = ""; segv = 0; unhandled = 0
    }
    / Test +#[0-9]+: / {
      flush()
      if ($0 ~ /\*\*\*/) {
        name = $0; sub(/^.* Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
        # The CLI and script checks run native programs: a SIGSEGV there is not wine'"'"'s.
        segv = $0 ~ /SegFault/ && name !~ /^(cli|windows)\./
      }
      next
    }
    /^ +Start +[0-9]+: / { flush(); next }
    name == "" { next }
    /wine: Unhandled/ { unhandled = 1 }
    /wine client error/ && why == "" { why = "the program lost its connection to the wine server (" $0 ")" }
    /^wineserver: / && why == "" { why = "the wine server reported: " $0 }
    /^note: wine wrote/ && !/Unhandled/ && why == "" { why = $0 }
    END { flush() }
  ' "$1"
}

# run_tests <log> <show>: one complete run of the suite on the current prefix,
# with a server of its own; sets run_passed and run_failed. With show=1 the
# test output goes to the terminal as well.
run_tests() {
  local log=$1 show=$2 line after
  run_passed=0
  run_failed=1
  if ! start_wine; then
    echo "=== $label: wine does not start (server: ${server:-none})" | tee "$log"
    stop_wine
    return
  fi
  if [[ $show -eq 1 ]]; then
    (cd "$win/build" && ctest --output-on-failure -j "$test_jobs" --timeout 300 </dev/null) 2>&1 | tee "$log"
  else
    (cd "$win/build" && ctest --output-on-failure -j "$test_jobs" --timeout 300 </dev/null) >"$log" 2>&1
  fi
  after=$(wine_servers)
  if [[ $after != "$server" ]]; then
    echo "=== $label: the run's wine server $server is gone (servers now: ${after:-none});" \
      "a failure of this run may be wine's" | tee -a "$log"
  fi
  stop_wine
  wine_notes "$log" | tee -a "$log"
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  [[ -n $line ]] || return
  local total
  run_failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  run_passed=$((total - run_failed))
  [[ $total -gt 0 ]] || run_failed=1
}

# ---- the native CLI harness ----------------------------------------------------------------------
if [[ ! -f $native/build.ninja ]]; then
  step "$native.configure.log" cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug ||
    finish 0 1 "native configure failed"
fi
# The 64-bit build also runs tavrel-i2c's bus outputs under wine, with the native i2c_tool_test.
harnesses=(cli_test)
[[ $bits == 64 ]] && harnesses+=(i2c_tool_test)
step "$native.cli.log" ninja "${build_jobs[@]}" -C "$native" "${harnesses[@]}" || finish 0 1 "native ${harnesses[*]} failed to build"
cli_test=$native/tests/cli/cli_test
[[ -x $cli_test ]] || finish 0 1 "no native cli_test at $cli_test"
i2c_tool_test=
if [[ $bits == 64 ]]; then
  i2c_tool_test=$native/tests/cli/i2c_tool_test
  [[ -x $i2c_tool_test ]] || finish 0 1 "no native i2c_tool_test at $i2c_tool_test"
fi

# ---- dependencies built for the target -------------------------------------------------------------
# nlohmann-json is header-only: a prefix of its own keeps the build machine's
# /usr/include (glibc's headers) out of the cross compiler's search.
if [[ ! -f $deps/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake ]]; then
  mkdir -p "$deps/include" "$deps/share/cmake"
  ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
fi
# GoogleTest from the sources that Debian ships.
if [[ ! -f $deps/lib/cmake/GTest/GTestConfig.cmake ]]; then
  echo "=== $label: building GoogleTest for the target"
  step "$win/googletest.log" cmake -S /usr/src/googletest -B "$win/googletest" -G Ninja \
      --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
      -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=OFF &&
    step "$win/googletest.log" ninja "${build_jobs[@]}" -C "$win/googletest" install ||
    finish 0 1 "GoogleTest failed to build for the target"
fi

# ---- the Windows build -----------------------------------------------------------------------------------
echo "=== $label: configure and build ($bits-bit, $win/build)"
# scripts/test.sh passes its debug-information flags (TAVREL_DEBUG_INFO) on.
# shellcheck disable=SC2086
step "$win/configure.log" cmake -S "$root" -B "$win/build" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Debug ${TAVREL_DEBUG_INFO:-} -DCMAKE_FIND_ROOT_PATH="$deps" -DTAVREL_TEST_SCOPE=$scope \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v env);$wine_environment;$(command -v wine)" \
    "-DTAVREL_WINE_ENVIRONMENT=$wine_environment" -DTAVREL_NATIVE_CLI_TEST="$cli_test" \
    -DTAVREL_NATIVE_I2C_TOOL_TEST="$i2c_tool_test" ||
  finish 0 1 "configure failed"
step "$win/build.log" ninja "${build_jobs[@]}" -C "$win/build" || finish 0 1 "build failed"

# ---- the tests ------------------------------------------------------------------------------------------------
if [[ -z $repeat ]]; then
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "=== $label: creating the wine prefix (the first start takes a while)"
    create_prefix || finish 0 1 "the wine prefix could not be created"
  fi
  echo "=== $label: test"
  run_tests "$win/ctest.log" 1
  finish "$run_passed" "$run_failed" "tests done"
fi

echo "=== $label: $repeat runs, each on a new prefix"
mkdir -p "$win/repeat"
rm -f "$win/repeat"/run-*.log
runs_passed=0
all_passed=0
all_failed=0
for ((run = 1; run <= repeat; run++)); do
  started=$SECONDS
  log=$win/repeat/run-$run.log
  if create_prefix; then
    run_tests "$log" 0
  else
    echo "=== $label: the wine prefix could not be created" >"$log"
    run_passed=0
    run_failed=1
  fi
  all_passed=$((all_passed + run_passed))
  all_failed=$((all_failed + run_failed))
  [[ $run_failed -eq 0 ]] && runs_passed=$((runs_passed + 1))
  echo "$label: run $run of $repeat: $run_passed passed, $run_failed failed" \
    "($((SECONDS - started)) s, log $log)"
  if [[ $run_failed -ne 0 ]]; then
    sed -n '/The following tests FAILED/,$p' "$log"
    grep -E "^=== $label: " "$log"
  fi
done
echo "$label: $runs_passed of $repeat runs passed"
finish "$all_passed" "$all_failed" "$repeat runs done"
