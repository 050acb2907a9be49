#!/usr/bin/env bash
# The Windows build as the README gives it: runs the README's commands (the
# cross build with nothing but the tool chain file, on a folder without the
# cross-built dependencies) and checks that configure said in one line what it
# leaves out, that tavrel.exe and tavrel_i2c.dll were built and need no DLL
# beyond Windows' own, and that the ZIP holds the tool, the DLL, its import
# library, the header and the README, but never the driver's file name. Given
# the full Windows build (adapter and tests), installs and packages it too and
# checks that its ftd2xx.dll goes into a folder of its own, never into bin/.
#
# With "64" after the full build folder, checks the full 64-bit build instead:
# its install, and its ZIP (tavrel-<version>-win64.zip, made there) with the
# same contents as 64-bit PE files; the README's commands are the 32-bit ones.
#
# Usage: tests/install/check_windows_package.sh <work folder> <result file> [full Windows build folder [32|64]]
# Writes "<passed> <failed>" to the result file; exits 0 only when every check passed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
result=$2
full=${3:-}
bits=${4:-32}
echo "0 1" >"$result"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
passed=0
failed=0
if [[ $bits == 32 ]]; then
  objdump=$(command -v i686-w64-mingw32-objdump || echo objdump)
  pe_format=pei-i386 system=win32
else
  objdump=$(command -v x86_64-w64-mingw32-objdump || echo objdump)
  pe_format=pei-x86-64 system=win64
fi

# shellcheck source=counted_check.sh
source "$here/counted_check.sh"

if [[ $bits == 32 ]]; then
  "$here/readme_block.sh" "$root/README.md" "Building for Windows" sh >"$work/readme_commands.sh" || {
    echo "windows package: no commands in the README"
    exit 1
  }
  build=$(grep -o -e '-B [^ ]*' "$work/readme_commands.sh" | head -n 1 | cut -c4-)
  [[ -n $build ]] || { echo "windows package: no build folder in the README's commands"; exit 1; }
  build=$root/$build
else
  build=$full
fi

# Modules that come with every Windows installation; anything else (the GCC
# runtime, the C++ library, winpthread) would have to be shipped beside them.
system_dlls_only() {
  local module status=0 dll
  for module in "$@"; do
    "$objdump" -f "$module" | grep -q "file format $pe_format" || { echo "$module: not a $bits-bit PE"; status=1; }
    for dll in $("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p'); do
      case ${dll,,} in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*.dll) ;;
        *) echo "$module needs $dll"; status=1 ;;
      esac
    done
  done
  return "$status"
}

readme_build() {
  local log=$work/readme_commands.log
  (cd "$root" && bash -ex "$work/readme_commands.sh") >"$log" 2>&1 || { tail -n 40 "$log"; return 1; }
  grep -x -- '-- tavrel: leaving out the virtual adapter and the tests: .*' "$log" ||
    { echo "configure did not say what it leaves out"; return 1; }
  local file
  for file in tavrel.exe tavrel_i2c.dll libtavrel_i2c.dll.a; do
    [[ -f $build/$file ]] || { echo "missing: $build/$file"; return 1; }
  done
  if find "$build" -iname ftd2xx.dll | grep .; then
    echo "the adapter was built without its dependencies"
    return 1
  fi
  system_dlls_only "$build/tavrel.exe" "$build/tavrel_i2c.dll"
}
if [[ $bits == 32 ]]; then
  check readme.windows_build readme_build
elif [[ -f $build/CPackConfig.cmake ]]; then
  (cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || tail -n 20 "$work/cpack.log"
fi

windows_zip() {
  local version zip top status=0 path
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  zip=$build/tavrel-$version-$system.zip
  [[ -f $zip ]] || { echo "missing: $zip"; return 1; }
  unzip -Z1 "$zip" >"$work/tavrel-$system.zip.list" || return 1
  top=tavrel-$version-$system
  for path in bin/tavrel.exe bin/tavrel_i2c.dll lib/libtavrel_i2c.dll.a include/tavrel_i2c.h README.md LICENSE; do
    grep -qx -- "$top/$path" "$work/tavrel-$system.zip.list" || { echo "the ZIP lacks $top/$path"; status=1; }
  done
  if grep -i ftd2xx "$work/tavrel-$system.zip.list"; then
    echo "the ZIP holds the driver's file name"
    status=1
  fi
  "$here/driver_placement.sh" <"$work/tavrel-$system.zip.list" || status=1
  if [[ $bits == 64 ]]; then  # the packaged modules, as a user unpacks them
    rm -rf "$work/unzipped"
    unzip -q "$zip" -d "$work/unzipped" || return 1
    system_dlls_only "$work/unzipped/$top/bin/tavrel.exe" "$work/unzipped/$top/bin/tavrel_i2c.dll" || status=1
  fi
  return "$status"
}
check package.windows_zip windows_zip
if [[ -f $work/tavrel-$system.zip.list ]]; then
  echo "  --- $(basename "$(ls "$build"/tavrel-*-$system.zip)"):"
  grep -v '/$' "$work/tavrel-$system.zip.list" | sed 's/^/        /'
fi

# The full build holds the adapter as ftd2xx.dll: installed, it goes under
# lib/tavrel/vadapter; packaged, it stays out of the ZIP.
full_install() {
  local status=0
  cmake --install "$full" --prefix "$work/full-prefix" || return 1
  [[ -f $work/full-prefix/lib/tavrel/vadapter/ftd2xx.dll ]] || { echo "the adapter was not installed"; status=1; }
  (cd "$work/full-prefix" && find . | "$here/driver_placement.sh") || status=1
  cpack --config "$full/CPackConfig.cmake" -G ZIP -B "$work/full-zip" || return 1
  if unzip -Z1 "$work"/full-zip/tavrel-*-$system.zip | grep -i ftd2xx; then
    echo "the ZIP of the full build holds the adapter"
    status=1
  fi
  return "$status"
}
if [[ -n $full && -f $full/CPackConfig.cmake ]]; then
  check install.windows_full_build full_install
fi

echo "$passed $failed" >"$result"
echo "windows package ($bits-bit): $passed passed, $failed failed"
[[ $failed -eq 0 ]]
