#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>. The
# seeds of the call-program and tool targets are written out in hex below (the
# encodings are in fuzz/README.md), those of the parser target are the
# project's scenario files and a few texts of its own; run it again after
# changing one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
out=$here/corpus/calls
mkdir -p "$out"

# seed <name> <call program hex> <driver script hex>
seed() {
  local program script length
  program=$(tr -d ' \n' <<<"$2")
  script=$(tr -d ' \n' <<<"$3")
  length=$(( ${#program} / 2 ))
  printf '%02x%02x%s%s' $((length & 0xFF)) $((length >> 8)) "$program" "$script" |
    xxd -r -p >"$out/$1"
}

# Driver answers, one per call: 00 = success with the true counts, then what
# the call needs (a device count, records as type and LocId, delivered bytes).
one_device='00 01  00 08 11'                 # FT_CreateDeviceInfoList 1; FT_GetDeviceInfoList: type 8
init_type8='00 08  00 00 00 00 00 00 00 00 00
            00 00  00 00 02 00 fa aa  00 00 02 00 fa ab
            00 00 00  00 00  00 00'            # device type .. loopback, drain, both echoes, clock, drain, pins, 3-phase
tool_calls='00 00  01 00 00  02 00 00  03 00 10 27 00 00 02 00
            06 00 01 00  06 00 01 01
            04 00 28 03 13  05 00 28 01 01
            04 00 28 03 13  05 00 28 01 01
            04 00 28 03 13  06 00 01 00  08 00'
fast_write='00  00  00 00  00 00 00 00'        # purge, stream, address ack, three acks
byte_read='00  00  00 00  00  00 81'          # start, address byte and ack, read byte and 0x81

# The tool's run: count, record, open, initialise, GPIO, three commands and
# two responses, GPIO, close.
seed tool_run "$tool_calls" "
  $one_device  $one_device  $one_device 00
  $init_type8  00 00
  $fast_write  $byte_read  $fast_write  $byte_read  $fast_write  00  00"

# The same run with every count that the driver reports overstated: a0 is a
# successful odd answer, ff moves all that was asked, 81 and 85 report 2 and 6
# more than the room (records) or the bytes asked for or given.
over='a0 ff 81'
seed overstating_driver "$tool_calls" "
  00 01  a0 ff 08 11 85   00 01  a0 ff 08 11 85   00 01  a0 ff 08 11 85  00
  00 08  00 00 00 00 00 00 00 00  $over
  00 00  $over 00 02 a0 ff fa aa 81  $over 00 02 a0 ff fa ab 81
  $over $over $over  00 00  $over $over
  $over $over
  00 $over a0 ff 00 81 a0 ff 00 00 00 81  $over $over a0 ff 00 81 $over a0 ff 81 81
  00 $over a0 ff 00 81 a0 ff 00 00 00 81  $over $over a0 ff 00 81 $over a0 ff 81 81
  00 $over a0 ff 00 81 a0 ff 00 00 00 81  $over  00"

# The other transfer shapes: fast bits, fast read, byte-by-byte write with
# break on NACK and stop, byte-by-byte read with NACK on the last byte.
seed transfer_shapes "02 00 00  03 00 10 27 00 00 02 00
  04 00 50 0c 23  05 00 50 02 13  05 00 50 0c 23  04 10 50 02 07 00 00 00 00
  05 00 50 03 0b  07 00  08 00" "
  $one_device 00  $init_type8
  00 00 00   00 00 00 00   00 00 00 00
  00 00 00 00  00 00 00  00 00 00  00
  00 00 00 00  00 00 11  00 00 22  00 00 33  00
  00 00 5a  00"

# Three devices of which two are MPSSE channels; the second is opened and
# initialised as type 4 (no divide-by-5), then read from with the GPIO read.
seed two_channels "00 00  01 00 01  02 00 01  03 00 98 3a 00 00 10 01  07 00  08 00" "
  00 03  00 05 11 06 11 06 12
  00 03  00 05 11 06 11 06 12
  00 03  00 05 11 06 11 06 12  00
  00 04  00 00 00 00 00 00 00 00 00
  00 00  00 00 02 00 fa aa  00 00 02 00 fa ab
  00 00  00  00 00  00
  00  00 a5  00"

# Failures: a heap failure, a failing driver call in the initialisation, a
# ten-bit style address beyond 127, null arguments, lifetime calls.
seed failures "0a 02  00 00  02 00 00  03 00 10 27 00 00 02 00  04 00 80 01 01
  04 04 28 01 01  09 00  0b 00 05 00 00 00  08 02" "
  $one_device  $one_device 00  00 08 00 c3"

# ---- the adapter's parsers: scenario and state texts ----------------------------
out=$here/corpus/parsers
rm -rf "$out"
mkdir -p "$out"
cp "$root"/tests/cli/scenarios/*.json "$root/examples/register_device.json" "$out/"
# text <name> <JSON text>
text() { printf '%s\n' "$2" >"$out/$1"; }
text state_file '{"sensors": {"VA000001/bus0": {"address": 49}, "VA000002/bus1": {"address": 0}}}'
text every_device_key '{"comment": "c", "devices": [{"type": 6, "locid": 4369, "flags": 2, "id": 262,
  "serial": "ABC", "description": "d", "echo": false, "bus": [{"kind": "sensor", "address": 40,
  "power_pin": 3, "window_ms": 2.5, "misbehaviour": "short_window"}, {"kind": "register",
  "address": 80, "size": 16, "data": "00 11 22"}, {"kind": "stuck_sda"}]}]}'
text every_fault_key '{"faults": [{"call": "FT_Write", "count": 230, "nth": 2, "take": 115},
  {"call": "FT_Read", "every": true, "deliver": 0, "status": 4},
  {"call": "FT_GetQueueStatus", "nth": 1, "overstate": 4294967295}],
  "inject": [{"before": "FT_Read", "count": 1, "nth": 1, "device": 0, "data": "fa ab"}]}'
text number_overflow '{"devices": [{"type": 1e400}], "sensors": {"x": {"address": -1e400}}}'
