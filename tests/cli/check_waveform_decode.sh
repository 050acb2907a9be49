#!/usr/bin/env bash
# Runs the tool against the adapter with a waveform recorded, decodes the
# waveform with sigrok's I2C protocol decoder and compares the decoded
# transactions with the expected ones.
# Usage: check_waveform_decode.sh <tool> <adapter folder> <expected decode>
set -euo pipefail
tool=$1 adapter=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -u VD2XX_SCENARIO -u VD2XX_STATE VD2XX_VCD="$work/waveform.vcd" LD_LIBRARY_PATH="$adapter" \
  "$tool" 0x28 0x31 </dev/null >"$work/stdout.txt"
sigrok-cli -I vcd -i "$work/waveform.vcd" -P i2c:scl=scl:sda=sda \
  -A i2c=start:repeat-start:stop:address-read:address-write:data-read:data-write >"$work/decoded.txt"
diff -u "$expected" "$work/decoded.txt"
echo "the waveform decodes to the tool's five transactions"
