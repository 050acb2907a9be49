#!/usr/bin/env bash
# Builds everything and runs every test: the native build, the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer), a smoke run of the fuzz
# target and the 32-bit Windows build under wine. Installs what it needs
# first. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" windows || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0

# run_suite <name> <build folder> <cmake arguments...>
run_suite() {
  local name=$1 build=$2; shift 2
  echo "=== $name: configure and build ($build)"
  if ! cmake -S "$root" -B "$build" -G Ninja "$@" >"$build.configure.log" 2>&1 ||
     ! ninja -C "$build" >"$build.build.log" 2>&1; then
    cat "$build.configure.log" "$build.build.log" 2>/dev/null | tail -n 60
    echo "=== $name: build failed"
    failed=$((failed + 1))
    return
  fi
  echo "=== $name: test"
  local log="$build.ctest.log"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300) 2>&1 | tee "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z $line ]]; then
    echo "=== $name: no test summary"
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

mkdir -p "$root/build"
run_suite native "$root/build/native" -DCMAKE_BUILD_TYPE=Debug
run_suite sanitize "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON
# The fuzz target's smoke run (scripts/fuzz.sh smoke): one test.
echo "=== fuzz: smoke run"
if "$root/scripts/fuzz.sh" smoke >"$root/build/fuzz-smoke.log" 2>&1; then
  tail -n 1 "$root/build/fuzz-smoke.log"
  passed=$((passed + 1))
else
  tail -n 60 "$root/build/fuzz-smoke.log"
  failed=$((failed + 1))
fi
if [[ -x "$root/scripts/test-windows.sh" ]]; then
  "$root/scripts/test-windows.sh" "$root/build" && true
  read -r wp wf < "$root/build/windows.result" 2>/dev/null || { wp=0; wf=1; }
  passed=$((passed + wp))
  failed=$((failed + wf))
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
