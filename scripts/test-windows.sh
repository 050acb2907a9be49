#!/usr/bin/env bash
# Builds the 32-bit Windows targets with the mingw-w64 tool chain and runs
# their tests under wine: the in-process test programs as .exe, the Windows-only
# checks (decoy driver, calling convention, export tables, record size) and the
# CLI suite, whose native harness runs tavrel.exe against the same golden files.
#
# Usage: scripts/test-windows.sh [build-root]      (default: <repo>/build)
# Builds in <build-root>/windows (wine's prefix inside it), uses the native
# build in <build-root>/native for the CLI harness (building it when missing),
# writes "<passed> <failed>" to <build-root>/windows.result and exits 0 only
# when every test passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
win=$build_root/windows
native=$build_root/native
deps=$win/deps
result=$build_root/windows.result
# The tests mostly wait: scripts/test.sh asks for more of them at a time than there are cores.
test_jobs=${TAVREL_TEST_JOBS:-$(nproc)}
mkdir -p "$win"

# A run that stops early still leaves a result: one failure.
echo "0 1" >"$result"

finish() {  # finish <passed> <failed> <message>
  echo "$1 $2" >"$result"
  echo "=== windows: $3"
  echo "windows: $1 passed, $2 failed"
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

# ---- wine: its own prefix, no installer dialogs, no key ever waited for ------------------
export WINEPREFIX=$win/wineprefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_environment="WINEPREFIX=$WINEPREFIX;WINEARCH=$WINEARCH;WINEDEBUG=$WINEDEBUG;WINEDLLOVERRIDES=$WINEDLLOVERRIDES"
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "=== windows: creating the wine prefix (the first start takes a while)"
  rm -rf "$WINEPREFIX"
  step "$win/wineboot.log" timeout 900 wineboot -i </dev/null || finish 0 1 "wineboot failed"
  timeout 300 wineserver -w </dev/null || true
fi
# One wine server for the whole run, stopped at the end. Its helper processes
# start with the first program and inherit that program's output: start them
# here, on /dev/null, or a test that reads a program's output through a pipe
# would wait for them.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1 || finish 0 1 "wine does not start"

# ---- the native CLI harness ----------------------------------------------------------------------
if [[ ! -f $native/build.ninja ]]; then
  step "$native.configure.log" cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug ||
    finish 0 1 "native configure failed"
fi
step "$native.cli.log" ninja -C "$native" cli_test || finish 0 1 "native cli_test failed to build"
cli_test=$native/tests/cli/cli_test
[[ -x $cli_test ]] || finish 0 1 "no native cli_test at $cli_test"

# ---- dependencies built for the target -------------------------------------------------------------
toolchain=$root/cmake/toolchain-i686-w64-mingw32.cmake
# nlohmann-json is header-only: a prefix of its own keeps the build machine's
# /usr/include (glibc's headers) out of the cross compiler's search.
if [[ ! -f $deps/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake ]]; then
  mkdir -p "$deps/include" "$deps/share/cmake"
  ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
fi
# GoogleTest from the sources that Debian ships.
if [[ ! -f $deps/lib/cmake/GTest/GTestConfig.cmake ]]; then
  echo "=== windows: building GoogleTest for the target"
  step "$win/googletest.log" cmake -S /usr/src/googletest -B "$win/googletest" -G Ninja \
      --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
      -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=OFF &&
    step "$win/googletest.log" ninja -C "$win/googletest" install ||
    finish 0 1 "GoogleTest failed to build for the target"
fi

# ---- the Windows build -----------------------------------------------------------------------------------
echo "=== windows: configure and build ($win/build)"
# scripts/test.sh passes its debug-information flags (TAVREL_DEBUG_INFO) on.
# shellcheck disable=SC2086
step "$win/configure.log" cmake -S "$root" -B "$win/build" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Debug ${TAVREL_DEBUG_INFO:-} -DCMAKE_FIND_ROOT_PATH="$deps" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v env);$wine_environment;$(command -v wine)" \
    "-DTAVREL_WINE_ENVIRONMENT=$wine_environment" -DTAVREL_NATIVE_CLI_TEST="$cli_test" ||
  finish 0 1 "configure failed"
step "$win/build.log" ninja -C "$win/build" || finish 0 1 "build failed"

# ---- the tests ------------------------------------------------------------------------------------------------
echo "=== windows: test"
log=$win/ctest.log
(cd "$win/build" && ctest --output-on-failure -j "$test_jobs" --timeout 300 </dev/null) 2>&1 | tee "$log"
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
[[ -n $line ]] || finish 0 1 "no test summary"
bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
[[ $total -gt 0 ]] || finish 0 1 "no test ran"
finish $((total - bad)) "$bad" "tests done"
