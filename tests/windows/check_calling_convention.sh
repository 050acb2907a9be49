#!/usr/bin/env bash
# The calling convention as the build declares and exports it. The macros
# that the library's binding (D2XX_CALL) and the stand-in drivers
# (D2XX_STANDIN_CALL) put on every entry point expand to __stdcall in the
# 32-bit build and to nothing in the 64-bit build, which has one convention;
# the modules are PE files of the build's machine and export every name
# plainly (no _name@bytes decoration).
# Usage: check_calling_convention.sh <32|64> <C++ compiler> <source root> <objdump> <module>...
set -uo pipefail
bits=$1 cxx=$2 root=$3 objdump=$4
shift 4
status=0
fail() { echo "FAIL: $*"; status=1; }

# expansion <header> <macro>: what the macro expands to, spaces squeezed.
expansion() {
  printf '#include "%s"\n@@ %s @@\n' "$1" "$2" |
    "$cxx" -std=c++20 -E -P -x c++ -I "$root/include" -I "$root/Infra/src/ftdi_infra" \
      -I "$root/vadapter/include/driver_interface" - 2>&1 | sed -n 's/^@@ \(.*\) @@$/\1/p' | tr -s ' '
}
case $bits in
  32) want='^(__stdcall|__attribute__\(\(__stdcall__\)\))$' format=pei-i386 ;;
  64) want='^$' format=pei-x86-64 ;;
  *) echo "usage: check_calling_convention.sh <32|64> ..."; exit 2 ;;
esac
for pair in d2xx_api.h:D2XX_CALL d2xx_interface.h:D2XX_STANDIN_CALL; do
  got=$(expansion "${pair%%:*}" "${pair#*:}")
  got=${got% }
  got=${got# }
  [[ $got =~ $want ]] || fail "${pair#*:} expands to '$got'"
done

for module in "$@"; do
  "$objdump" -f "$module" 2>/dev/null | grep -q "file format $format" || fail "$module is not $format"
  names=$("$objdump" -p "$module" 2>/dev/null | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          grep -oE '[A-Za-z_][A-Za-z0-9_@]*$' | grep -v '^Table$')
  [[ -n $names ]] || fail "$module exports nothing"
  if grep '@' <<<"$names"; then
    fail "$module exports decorated names"
  fi
done
[[ $status -eq 0 ]] && echo "$bits-bit: entry points declared $([[ $bits == 32 ]] && echo __stdcall || echo "without a convention of their own"), $# modules ($format) export plain names"
exit "$status"
