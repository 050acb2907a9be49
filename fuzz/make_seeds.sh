#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>. The
# seeds of the call-program and tool targets are written out in hex below (the
# encodings are in fuzz/README.md), those of the parser target are the
# project's scenario files and a few texts of its own; run it again after
# changing one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mkdir -p "$here/corpus/calls"

# seed <target>/<name> <first part hex> <driver script hex>: the first part is
# a call program (calls) or an argument block (tool), its length in front.
seed() {
  local program script length
  program=$(tr -d ' \n' <<<"$2")
  script=$(tr -d ' \n' <<<"$3")
  length=$(( ${#program} / 2 ))
  printf '%02x%02x%s%s' $((length & 0xFF)) $((length >> 8)) "$program" "$script" |
    xxd -r -p >"$here/corpus/$1"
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
seed calls/tool_run "$tool_calls" "
  $one_device  $one_device  $one_device 00
  $init_type8  00 00
  $fast_write  $byte_read  $fast_write  $byte_read  $fast_write  00  00"

# The same run with every count that the driver reports overstated: a0 is a
# successful odd answer, ff moves all that was asked, 81 and 85 report 2 and 6
# more than the room (records) or the bytes asked for or given.
over='a0 ff 81'
seed calls/overstating_driver "$tool_calls" "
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
seed calls/transfer_shapes "02 00 00  03 00 10 27 00 00 02 00
  04 00 50 0c 23  05 00 50 02 13  05 00 50 0c 23  04 10 50 02 07 00 00 00 00
  05 00 50 03 0b  07 00  08 00" "
  $one_device 00  $init_type8
  00 00 00   00 00 00 00   00 00 00 00
  00 00 00 00  00 00 00  00 00 00  00
  00 00 00 00  00 00 11  00 00 22  00 00 33  00
  00 00 5a  00"

# Three devices of which two are MPSSE channels; the second is opened and
# initialised as type 4 (no divide-by-5), then read from with the GPIO read.
seed calls/two_channels "00 00  01 00 01  02 00 01  03 00 98 3a 00 00 10 01  07 00  08 00" "
  00 03  00 05 11 06 11 06 12
  00 03  00 05 11 06 11 06 12
  00 03  00 05 11 06 11 06 12  00
  00 04  00 00 00 00 00 00 00 00 00
  00 00  00 00 02 00 fa aa  00 00 02 00 fa ab
  00 00  00  00 00  00
  00  00 a5  00"

# Failures: a heap failure, a failing driver call in the initialisation, a
# ten-bit style address beyond 127, null arguments, lifetime calls.
seed calls/failures "0a 02  00 00  02 00 00  03 00 10 27 00 00 02 00  04 00 80 01 01
  04 04 28 01 01  09 00  0b 00 05 00 00 00  08 02" "
  $one_device  $one_device 00  00 08 00 c3"

# ---- the tool's whole run: command line and driver script ------------------------
out=$here/corpus/tool
mkdir -p "$out"
args='30 78 32 38 00 30 78 33 31'            # "0x28" NUL "0x31"
# The whole run: count (one device), its record, open, initialise (type 8),
# upper pins off and on, three commands and two responses (0x81), pins off, close.
tool_script="
  $one_device  $one_device  $one_device 00
  $init_type8  00 00
  $fast_write  $byte_read  $fast_write  $byte_read  $fast_write  00  00"
seed tool/clean_run "$args" "$tool_script"
# The sensor answers 0x00: "Failed: stale." and "failed.", then the flow goes on.
seed tool/stale_sensor "$args" "
  $one_device  $one_device  $one_device 00
  $init_type8  00 00
  $fast_write  00 00 00 00 00 00 00  $fast_write  00 00 00 00 00 00 00  $fast_write  00  00"
# The record printed (the second list) has a serial number and a description
# that fill their fields (type byte 0x38: type 8 with both texts from the
# script); the open gives a handle of all ones.
seed tool/full_text_records "$args" "
  $one_device  00 01  00 38 11 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50
     $(printf '61 %.0s' {1..64})
  00 01  00 08 11 90 ff ff ff ff ff ff ff ff
  $init_type8  00 00
  $fast_write  $byte_read  $fast_write  $byte_read  $fast_write  00  00"
seed tool/no_channels "$args" "00 00"
seed tool/usage "30 78 32 38" ""
seed tool/three_arguments "$args 00 37" ""
# The leave-command write cut to half its stream (a0: an odd answer, 73:
# 115 bytes taken and reported).
seed tool/cut_leave_command "$args" "
  $one_device  $one_device  $one_device 00
  $init_type8  00 00
  $fast_write  $byte_read  $fast_write  $byte_read  00  a0 73 00  00 00 00 00  00  00"

# ---- the checked transactions: chip, then steps (encoding in fuzz/README.md) -----
mkdir -p "$here/corpus/transfer"
# transfer_seed <name> <hex>
transfer_seed() { tr -d ' \n' <<<"$2" | xxd -r -p >"$here/corpus/transfer/$1"; }
# On every chip: register and EEPROM writes read back, quick writes to a
# device and to nobody, a write the second register device refuses at its
# third byte, a long read, a new initialisation and a read from the pointer.
for chip in 0 1 2 3 4 5 6 7; do
  transfer_seed "steps_on_chip_$chip" "0$chip
    00 00 10 08 33  01 00 10 08  02 02  02 03  00 02 20 10 44  01 02 20 10
    00 01 05 04 55  03 00 00 00 00  05  06 00 10"
done
# Messages of every kind in one transaction, with a missing acknowledge.
transfer_seed mixed_messages "00  00 00 10 08 33  01 00 10 08
  07 02 00 01 10 04 08 07 03  05  01 00 00 40"
# Long reads at 10 kHz: many round trips.
transfer_seed long_reads "02  03 00 00 10 27  03 01 40 00 10  01 00 10 08"
# Faults the library recovers from: a write refused before anything went out,
# bytes in the receive queue before a read, each followed by an initialisation.
transfer_seed recovered_faults "00  08 00 10 08 33  00 00 00 03 00  05  01 00 10 08
  61 00 10 04 03 11 22 33  05  01 00 10 08"

# ---- batches, block reads and SMBus: chip and PEC, then steps (fuzz/README.md) ---
mkdir -p "$here/corpus/batch"
# batch_seed <name> <hex>
batch_seed() { tr -d ' \n' <<<"$2" | xxd -r -p >"$here/corpus/batch/$1"; }
# Every SMBus protocol, both directions, with and without PEC, against the
# SMBus device (requests: protocol and flags, command, two data bytes), as
# single calls and as batches of eight.
smbus_singles='' smbus_batches=''
for request in 00 20 10 30 01 21 11 31 02 22 12 32 03 23 13 33 04 14 05 25 15 35 06 16 07 27 17 37 08 09; do
  smbus_singles+=" 02 $request 23 05 07"
done
smbus_batches="03 07 $(for r in 02 12 22 32 03 13 23 33; do printf '%s 05 11 22 ' $r; done)
  03 07 $(for r in 05 15 25 35 06 16 07 17; do printf '%s 83 10 33 ' $r; done)
  03 03 $(for r in 82 a2 c2 e2; do printf '%s 01 02 03 ' $r; done)"
# Block reads of a register device: counts written into its memory (0, 1,
# 32, 33, 255), then read as the block's count, with and without a PEC byte;
# the SMBus requests one by one (ten a seed), and in batches.
set -- $smbus_singles
singles=("${*:1:50}" "${*:51:50}" "${*:101:50}")
for chip in 0 1 2 3 4 5 6 7; do
  batch_seed "block_reads_on_chip_$chip" "0$chip
    06 02 10 00 01  04 00 10  04 02 11  06 04 20 20 21 ff  04 00 20  04 00 21  04 00 22
    04 01 05  04 03 07"
  for pec in 0 1 2; do
    byte0=$(printf '%02x' $((chip | pec << 3)))
    batch_seed "smbus_batches_on_chip_${chip}_pec_$pec" "$byte0  $smbus_batches  05  $smbus_batches"
    if [[ $chip == 0 ]]; then
      for part in 0 1 2; do
        batch_seed "smbus_requests_${part}_pec_$pec" "$byte0 ${singles[$part]}"
      done
    fi
  done
done
# Batches: writes read back, a missing acknowledge, a refused byte, block
# reads, invalid messages (an address beyond 7 bits, a read of no bytes, a
# ten-bit address, an unknown flag), no messages, null messages.
batch_seed transactions_of_every_kind "00
  01 05  01 00 05 10  00 02 04 05 0c 00  01 03 00  00 02 06 20 14 05 0c 00  00 01 06 11
  07 05  00 a0 02 10  01 c4 00  00 e0 02 10  00 f0 02 10  f8
  01 03  f0  00 0c 00  01 02 00 00 5c 00"
# Faults the library recovers from, in a batch and in an SMBus batch: a cut
# write, a failing read, a short read, each followed by a healthy call.
batch_seed recovered_faults "08
  09 03  01 00 05 10  00 02 04 05 0c 00  00 01 06 11  00 01 01 08 00
  01 03  01 00 05 10  00 02 04 05 0c 00  00 01 06 11
  0b 04 $(for r in 02 12 23 35; do printf '%s 05 11 22 ' $r; done) 03 01 00 03 00
  03 04 $(for r in 02 12 23 35; do printf '%s 05 11 22 ' $r; done)
  0b 04 $(for r in 02 12 23 35; do printf '%s 05 11 22 ' $r; done) 04 00 01 02 00
  03 04 $(for r in 02 12 23 35; do printf '%s 05 11 22 ' $r; done)
  61 03  01 00 05 10  00 02 04 05 0c 00  00 01 06 11  04 03 11 22 33
  05  02 02 05 11 22"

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

# ---- tavrel-i2c's whole run: terminal flag, command line and driver script ----------
out=$here/corpus/cli
rm -rf "$out"
mkdir -p "$out"
# cli <name> <flags hex> <script hex> <argument>...: the arguments joined by NUL bytes.
cli() {
  local name=$1 flags=$2 script block length
  script=$(tr -d ' \n' <<<"$3")
  shift 3
  block=$(printf '%s\0' "$@" | head -c -1 | xxd -p | tr -d '\n')
  length=$(( ${#block} / 2 ))
  printf '%s%02x%02x%s%s' "$flags" $((length & 0xFF)) $((length >> 8)) "$block" "$script" |
    xxd -r -p >"$out/$name"
}
# The channel found (count and record), opened and initialised as type 8; up
# to 100 kHz without the three-phase clocking's write (the last answer of
# init_type8).
open_channel="$one_device  $one_device  $one_device 00  ${init_type8% 00}"
# One transaction's answers: the write, then the reply between the two echoes
# (fa aa ... fa ab): the line levels when the transaction opens (ff: idle), an
# acknowledge (00) or a byte read for each address and data byte.
ack_read() { echo "00  00 fa aa ff 00 $1 fa ab"; }    # an address, one byte read
ack_write() { echo "00  00 fa aa ff $(printf '00 %.0s' $(seq 0 "$1")) fa ab"; }  # n+1 acks
nack="00  00 fa aa ff 01 fa ab  00"  # a quick write not acknowledged, then the purge
nack_read="00  00 fa aa ff 01 ff fa ab  00"  # the same of a one-byte read
cli help 00 "" --help
cli version 00 "" -V
cli help_of_a_command 00 "" dump -h
cli list 00 "00 02  00 08 11 06 12  00 02  00 08 11 06 12  00 02  00 08 11 06 12" list
cli list_json 00 "00 02  00 38 11 $(printf '41 %.0s' {1..16}) $(printf '61 %.0s' {1..64}) 04 12
  00 02  00 08 11 06 12  00 02  00 08 11 06 12" --json list
cli list_empty 00 "00 00" list
cli refused_without_a_terminal 00 "" get 0x50
cli refused_on_a_terminal 01 "" set 0x50 0x10 0xff
cli unknown_option 00 "" --frobnicate list
cli get_byte 00 "$open_channel $(ack_read 5a) 00" -y get 0x50
cli get_register_word 00 "$open_channel 00  00 fa aa ff 00 00 00 34 12 fa ab 00" \
  get -y --json 0x50 0x10 w
cli get_absent 00 "$open_channel 00  00 fa aa ff 01 00 00 00 fa ab  00  00" -y get 0x51 0x00
cli set_byte 00 "$open_channel $(ack_write 2) 00" -ya set 0x50 0x10 0xff b
cli set_word_json 00 "$open_channel $(ack_write 3) 00" --yes --json set 0x50 0x10 0x1234 w
cli detect_quick 00 "$open_channel $(ack_write 0) $nack $(ack_write 0) 00" -y detect -q 0x20 0x22
cli detect_read_all 00 "$open_channel $(ack_read 00) $nack_read 00" -y -a -r detect 0x00 0x01
cli detect_auto 00 "$open_channel $nack $(ack_read 11) 00" -y --json detect 0x4f 0x50
two_records='00 02  00 08 11 06 12'
cli detect_channel_serial 00 "$two_records $two_records $two_records $two_records 00 $init_type8
  $nack 00" -y --serial=FZ000001 --rate 400000 detect 0x08 0x08
# dump: each register a write of its number and a read (acks, then the byte or word).
cli dump_byte 00 "$open_channel
  $(for r in $(seq 0 255); do echo "00  00 fa aa ff 00 00 00 $(printf %02x "$r") fa ab"; done)
  00" -y dump 0x50
cli dump_word 00 "$open_channel
  $(for r in $(seq 0 255); do echo "00  00 fa aa ff 00 00 00 $(printf %02x "$r") 12 fa ab"; done)
  00" -y dump 0x50 w
cli transfer 00 "$open_channel 00  00 fa aa ff 00 00 00 00 11 22 fa ab 00" \
  -y transfer w2@0x50 0x00 0x10 r2
cli transfer_fill 00 "$open_channel 00  00 fa aa ff $(printf '00 %.0s' {0..9}) 77 fa ab 00" -y --rate=1000 transfer w8@0x50 0x10+ -- r1@0x51
cli transfer_json 00 "$open_channel $(ack_write 4) 00" -y --json -a transfer w4@0x03 1 0x7f=
# Power off, nothing at either address, power on, the three commands and their
# responses (0x81, 0x81, then measurement data), a power cycle, the sensor at the
# new address only, power off, close.
cli set_address 00 "$open_channel 00 $nack_read $nack 00
  $(ack_write 3) $(ack_read 81) $(ack_write 3) $(ack_read 81) $(ack_write 3) $(ack_read 01)
  00 00 $(ack_read 01) $nack_read 00 00" -y set-address 0x28 0x31
cli set_address_options 00 "$open_channel 00 $nack $nack 00 $(ack_write 3) $(ack_read 80) 00 00" \
  -y --json --power-pin 7 --off-ms=0 --window-ms 60000 --store-ms=5 set-address 0x28 0x29
cli set_address_on_channel_one 00 "00 02  00 08 11 07 12  00 02  00 08 11 07 12
  00 02  00 08 11 07 12 00  00 07  00 00 00 00 00 00 00 00 00  00 00  00 00 02 00 fa aa
  00 00 02 00 fa ab  00 00 00  00 00  00 00" -c1 -y set-address 0x28 0x31

# The daemon's requests (doc/i2cd-protocol.md): frames without their length
# field, each the header (version 1, kind, reserved 0, tag) and a body.
mkdir -p "$here/corpus/i2cd"
frame() {
  tr -d ' \n' <<<"$2" | xxd -r -p >"$here/corpus/i2cd/$1"
}
settings='0f000000 a0860100 02 00000000 a8610000'   # all given, 100000 Hz, 2 ms, no options, 25000 us
frame open_by_serial "01 01 0000 01000000  02 00000000 08 5641303030303031 $settings"
frame open_by_bus "01 01 0000 02000000  01 03000000 00 $settings"
frame register_read "01 03 0000 03000000  00000000 02000000
  50000000 00000000 01000000 10  50000000 01000000 03000000"
frame block_read "01 03 0000 04000000  00000000 02000000
  20000000 00000000 01000000 40  20000000 01040000 21000000 01"
frame batch "01 04 0000 05000000  00000000 02000000
  01000000 50000000 00000000 00000000
  02000000 50000000 00000000 01000000 11  50000000 01000000 02000000"
frame smbus_read_byte "01 05 0000 06000000  00000000 01 20000000 00000000 01 01 02000000
  $(printf '00%.0s' {1..34})"
frame smbus_batch "01 06 0000 07000000  00000000 02000000
  20000000 04000000 01 02 02000000 $(printf '00%.0s' {1..34})
  20000000 00000000 00 40 05000000 03 010203 $(printf '00%.0s' {1..31})"
frame probe "01 07 0000 08000000  00000000 50000000 00000000"
frame scan "01 08 0000 09000000  00000000 08000000 77000000 00000000"
frame recover "01 09 0000 0a000000  00000000"
frame close "01 02 0000 0b000000  00000000"
frame write_gpio "01 0a 0000 0c000000  00000000 03 01"
frame read_gpio "01 0b 0000 0d000000  00000000"
frame recovery_count "01 0c 0000 0e000000  00000000"
