#!/usr/bin/env bash
# Runs the tool against the virtual adapter, as a user would run it against a
# real adapter, then shows what happened on the bus.
# Usage: scripts/demo.sh [CurrentAddr NewAddr]   (default: 0x28 0x31)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/demo
"$root/scripts/setup.sh"
if [[ ! -x $build/tavrel ]]; then
  echo "Building the tool and the virtual adapter in $build ..."
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_BUILD_TESTS=OFF >/dev/null
fi
ninja -C "$build" tavrel vd2xx >/dev/null

current=${1:-0x28}
new=${2:-0x31}
# The sensor's stored address lives in this file from run to run, as it lives
# in a real sensor's memory.
export VD2XX_STATE=$build/sensor-state.json
export VD2XX_TRANSCRIPT=$build/transcript.txt
export VD2XX_VCD=$build/waveform.vcd
export VD2XX_LOG=$build/calls.jsonl
rm -f "$VD2XX_TRANSCRIPT" "$VD2XX_VCD" "$VD2XX_LOG"

echo "\$ tavrel $current $new"
status=0
LD_LIBRARY_PATH=$build/adapter "$build/tavrel" "$current" "$new" </dev/null || status=$?
echo
echo "(exit code $status)"
echo
echo "--- What went over the I2C bus (time in microseconds, then the event):"
cat "$VD2XX_TRANSCRIPT" 2>/dev/null || echo "(no transcript)"
echo
echo "Waveform: $VD2XX_VCD  (open it in GTKWave or PulseView; decode scl/sda with an I2C decoder)"
echo "Sensor state: $VD2XX_STATE"
exit "$status"
