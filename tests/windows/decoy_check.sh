#!/usr/bin/env bash
# A planted ftd2xx.dll must never run as the driver: the Windows tool loads the
# driver only from its own folder and the system directory.
# Usage: decoy_check.sh <case>
#   cwd        the adapter beside the tool, a decoy in the current directory:
#              the run is exactly the run without the decoy, and the decoy is never loaded
#   cwd_alone  no driver beside the tool, a decoy in the current directory:
#              the tool reports the missing driver
#   path       no driver beside the tool, a decoy in a folder on PATH: the same
#   beside     the decoy beside the tool (control): it is loaded and makes itself known
# Environment: TAVREL_TOOL (tavrel.exe), TAVREL_ADAPTER (the adapter's ftd2xx.dll),
# TAVREL_DECOY (the decoy's ftd2xx.dll), TAVREL_SCENARIO, TAVREL_WINE, and wine's settings.
set -uo pipefail
case_name=$1
work=$(mktemp -d /tmp/tavrel-decoy-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/cwd" "$work/onpath"
cp "$TAVREL_TOOL" "$work/app/tavrel.exe"
missing_driver='../../Infra/src/ftdi_infra:246:Init_libMPSSE(): NULL expression encountered'

# run <output file>: the tool from the current directory, no key ever pressed.
run() {
  VD2XX_SCENARIO=$TAVREL_SCENARIO TAVREL_DECOY_MARKER=decoy-loaded \
    "$TAVREL_WINE" "$work/app/tavrel.exe" 0x28 0x31 </dev/null 2>/dev/null | tr -d '\r' >"$1"
  return "${PIPESTATUS[0]}"
}

fail() { echo "FAIL ($case_name): $*"; exit 1; }
expect_no_marker() { [[ ! -e $work/cwd/decoy-loaded ]] || fail "the decoy was loaded"; }

cd "$work/cwd"
case $case_name in
  cwd)
    cp "$TAVREL_ADAPTER" "$work/app/ftd2xx.dll"
    run "$work/reference.txt"; reference_rc=$?
    cp "$TAVREL_DECOY" "$work/cwd/ftd2xx.dll"
    run "$work/out.txt"; rc=$?
    expect_no_marker
    [[ $rc -eq $reference_rc ]] || fail "exit code $rc, without the decoy $reference_rc"
    cmp -s "$work/reference.txt" "$work/out.txt" ||
      fail "output differs from the run without the decoy: $(diff "$work/reference.txt" "$work/out.txt")"
    grep -q 'decoy driver' "$work/out.txt" && fail "the decoy's device was listed"
    ;;
  cwd_alone | path)
    if [[ $case_name == cwd_alone ]]; then
      cp "$TAVREL_DECOY" "$work/cwd/ftd2xx.dll"
    else
      cp "$TAVREL_DECOY" "$work/onpath/ftd2xx.dll"
      export WINEPATH="$("${TAVREL_WINE}path" -w "$work/onpath" 2>/dev/null || echo "$work/onpath")"
    fi
    run "$work/out.txt"; rc=$?
    expect_no_marker
    [[ $rc -eq 1 ]] || fail "exit code $rc, expected 1"
    [[ $(cat "$work/out.txt") == "$missing_driver" ]] || fail "output: $(cat "$work/out.txt")"
    ;;
  beside)
    cp "$TAVREL_DECOY" "$work/app/ftd2xx.dll"
    run "$work/out.txt"
    [[ -e $work/cwd/decoy-loaded ]] || fail "the decoy beside the tool left no marker"
    grep -q 'Description=decoy driver' "$work/out.txt" || fail "output: $(cat "$work/out.txt")"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
