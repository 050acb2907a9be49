#!/usr/bin/env bash
# Checks that a module exports the library's 17 public functions by name and
# no other function of the library.
# Usage: check_exports.sh <module> [elf|pe]
set -euo pipefail
module=$1
format=${2:-elf}
public=(Init_libMPSSE Cleanup_libMPSSE Infra_TestFunction I2C_GetNumChannels I2C_GetChannelInfo
        I2C_OpenChannel I2C_InitChannel I2C_CloseChannel I2C_DeviceRead I2C_DeviceWrite
        FT_WriteGPIO FT_ReadGPIO I2C_Transfer I2C_StatusName I2C_StatusText I2C_StatusErrno
        I2C_DriverError)

if [[ $format == pe ]]; then
  # The export table's name list: "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
  exported=$(${OBJDUMP:-objdump} -p "$module" |
             sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE '[A-Za-z_][A-Za-z0-9_@]*$' |
             grep -v '^Table$' || true)
else
  exported=$(nm -D --defined-only "$module" | awk '{print $3}')
fi

status=0
for name in "${public[@]}"; do
  grep -qx "$name" <<<"$exported" || { echo "not exported: $name"; status=1; }
done
# Anything else must be a symbol of the linker or the C runtime, never one of ours.
while read -r name; do
  [[ -z $name ]] && continue
  # A here-string, not a pipe: with pipefail, grep -q leaving early could fail the printf.
  grep -qx "$name" <<<"$(printf '%s\n' "${public[@]}")" && continue
  case $name in
    _init|_fini|_edata|_end|__bss_start|_IO_stdin_used|__data_start|data_start|__dso_handle) ;;
    __asan_*|__ubsan_*|__sanitizer_*) ;;  # a sanitizer build's runtime
    *) echo "exported but not public: $name"; status=1 ;;
  esac
done <<<"$exported"
[[ $status -eq 0 ]] && echo "exports of $(basename "$module"): the 17 public functions only"
exit $status
