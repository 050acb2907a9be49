#!/usr/bin/env bash
# Builds everything and runs every test: the native build, the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer) and the 32-bit Windows
# build under wine; then installs and packages them and builds and runs
# programs against the install. Installs what it needs first. Ends with
# "N passed, N failed".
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
# The native build is optimised (RelWithDebInfo), so that warnings and faults that only the
# optimiser brings out show up where they start; the install and package checks use it.
run_suite native "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON
run_suite sanitize "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON -DTAVREL_WERROR=ON
if [[ -x "$root/scripts/test-windows.sh" ]]; then
  "$root/scripts/test-windows.sh" "$root/build" && true
  read -r wp wf < "$root/build/windows.result" 2>/dev/null || { wp=0; wf=1; }
  passed=$((passed + wp))
  failed=$((failed + wf))
fi

# ---- Install, consumers and packages -------------------------------------------------------
# The native build installed into a temporary prefix; the CMake-package and pkg-config
# consumers, the README's C example and the Python example built against it and run against
# the installed adapter; the Debian packages. Then the README's Windows commands as they stand
# (their own build folder, no cross-built dependencies), the ZIP, and the full Windows build's
# install and ZIP.
run_install_checks() {
  local p f
  echo "=== install: the native build installed and used, Debian packages"
  bash "$root/tests/install/check_install.sh" "$root/build/native" "$root/build/install" \
    "$root/build/install.result"
  read -r p f <"$root/build/install.result" 2>/dev/null || { p=0; f=1; }
  passed=$((passed + p))
  failed=$((failed + f))
  echo "=== windows package: the README's Windows build, the ZIP"
  bash "$root/tests/install/check_windows_package.sh" "$root/build/windows-package" \
    "$root/build/windows-package.result" "$root/build/windows/build"
  read -r p f <"$root/build/windows-package.result" 2>/dev/null || { p=0; f=1; }
  passed=$((passed + p))
  failed=$((failed + f))
}
run_install_checks

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
