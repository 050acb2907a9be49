#!/usr/bin/env bash
# A Visual Studio user's link, as far as Debian can make one: consumer.c
# compiled for the MSVC target (clang, COFF objects with the SafeSEH mark on
# 32-bit), linked by lld-link, the MSVC-compatible linker, against
# tavrel_i2c.lib (the MSVC import library of the ZIP), and run under wine
# against the virtual adapter. Its output must be exactly the expected lines,
# with nothing on standard error (a warning of the adapter fails it).
#
# The 32-bit link keeps SafeSEH on (lld-link's default, asked for explicitly
# here, never /SAFESEH:NO); as the control, the same link against the GNU
# import library must be refused for exactly that, so the check would see an
# import library that brings back the fault.
#
# Debian has no MSVC C runtime: the program has its own entry point and no C
# library. So this does not prove that a program built with cl.exe, link.exe
# and the MSVC C runtime (its start-up code, its heap, /GS, its CRT DLLs)
# works with the DLL, nor that it runs on a real Windows rather than wine; it
# proves the import library, the header under the MSVC target, the calling
# convention and the record sizes.
#
# Usage: check_msvc_link.sh <32|64> <build folder> <adapter DLL> <scenario> <source folder>
# Environment: TAVREL_WINE, wine's settings.
set -uo pipefail
bits=$1 build=$2 adapter=$3 scenario=$4 source=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tavrel-msvc-link-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [[ $bits == 32 ]]; then
  target=i686-pc-windows-msvc machine=i386 link_machine=x86 safeseh=/safeseh
  kernel32=(ExitProcess@4 GetStdHandle@4 WriteFile@20)
else
  target=x86_64-pc-windows-msvc machine=i386:x86-64 link_machine=x64 safeseh=
  kernel32=(ExitProcess GetStdHandle WriteFile)
fi
for tool in clang lld-link llvm-dlltool; do
  command -v "$tool" >/dev/null || fail "$tool not found (Debian: clang, lld, llvm)"
done
for file in tavrel_i2c.lib tavrel_i2c.def tavrel_i2c.dll libtavrel_i2c.dll.a; do
  [[ -f $build/$file ]] || fail "no $build/$file"
done

# The .def names every function of the header, and nothing else.
declared=$(sed -n 's/^TAVREL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$source/include/tavrel_i2c.h" | sort)
defined=$(awk '$1 != "EXPORTS" && $1 != "LIBRARY" && NF { print $1 }' "$build/tavrel_i2c.def" | sort)
[[ -n $declared && $declared == "$defined" ]] ||
  fail "tavrel_i2c.def and the header differ: $(diff <(echo "$declared") <(echo "$defined"))"

clang --target="$target" -std=c11 -O1 -ffreestanding -fno-builtin -fno-stack-protector \
  -Wall -Wextra -Werror -DTAVREL_USE_DLL -I"$source/include" -c "$here/consumer.c" \
  -o "$work/consumer.obj" || fail "consumer.c does not compile for $target"
# kernel32's three functions, as an import library of the same kind.
{ echo "LIBRARY kernel32.dll"; echo "EXPORTS"; printf '  %s\n' "${kernel32[@]}"; } >"$work/kernel32.def"
llvm-dlltool -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib" || fail "llvm-dlltool failed"

link() {  # link <import library> <program>
  lld-link /nologo /machine:"$link_machine" /subsystem:console /entry:consumer_start /nodefaultlib \
    $safeseh "$work/consumer.obj" "$1" "$work/kernel32.lib" /out:"$2"
}
mkdir -p "$work/app"
link "$build/tavrel_i2c.lib" "$work/app/consumer.exe" || fail "lld-link refused tavrel_i2c.lib"
if [[ $bits == 32 ]]; then
  if link "$build/libtavrel_i2c.dll.a" "$work/gnu.exe" >"$work/gnu.log" 2>&1; then
    fail "the control: lld-link with /safeseh took the GNU import library"
  fi
  grep -q 'not compatible with SEH' "$work/gnu.log" ||
    fail "the control failed for another reason: $(cat "$work/gnu.log")"
fi

cp "$build/tavrel_i2c.dll" "$work/app/" && cp "$adapter" "$work/app/ftd2xx.dll" || fail "copy failed"
version=$(sed -n 's/^#define TAVREL_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$source/include/tavrel_i2c.h" |
          paste -sd.)
size=64; [[ $bits == 64 ]] && size=68  # 100 and 104 bytes, in hex
cat >"$work/expected" <<END
tavrel_i2c $version, ChannelInfo of $size (hex) bytes
I2C_GetNumChannels: FT_OK
I2C_GetChannelInfo: FT_OK
channel 0: type 8, serial VA000001
I2C_OpenChannel: FT_OK
I2C_InitChannel: FT_OK
I2C_DeviceWrite: FT_OK
I2C_DeviceRead: FT_OK
register 0x00: 12 34
I2C_DeviceWrite: FT_OK
I2C_DeviceWrite: FT_OK
I2C_DeviceRead: FT_OK
register 0x10: ca fe
status 0x108 is I2C_STATUS_UNPLUGGED
I2C_CloseChannel: FT_OK
END
(cd "$work/app" && VD2XX_SCENARIO=$scenario "$TAVREL_WINE" consumer.exe </dev/null >"$work/out" 2>"$work/err")
rc=$?
[[ $rc -eq 0 ]] || fail "consumer.exe ended with $rc: $(cat "$work/out" "$work/err")"
diff "$work/expected" "$work/out" || fail "the output differs"
[[ ! -s $work/err ]] || fail "standard error: $(cat "$work/err")"
echo "consumer.exe ($bits-bit, lld-link${safeseh:+ $safeseh}, tavrel_i2c.lib): as expected"
