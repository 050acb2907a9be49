#!/usr/bin/env bash
# The Windows build as the README gives it: runs the README's commands (the
# cross build with the tool chain file and nlohmann-json for the adapter, but
# no GoogleTest) and checks that configure said in one line what it leaves out
# (the tests), that tavrel.exe, tavrel_i2c.dll and the adapter were built and
# need no DLL beyond Windows' own, and that the ZIP holds the tools, the DLL,
# both import libraries (GNU, and MSVC's tavrel_i2c.lib with its .def, which
# import every function of the header), the header, the README, and the
# adapter with its note in a folder of its own, where the loader never looks;
# every module in it carries a version resource with the version and its own
# file name. Given the full Windows build (adapter and tests), installs and
# packages it too and checks that its ftd2xx.dll goes into a folder of its
# own, never into bin/.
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
  windres=$(command -v i686-w64-mingw32-windres || echo windres)
  pe_format=pei-i386 system=win32 import_prefix=__imp__
else
  objdump=$(command -v x86_64-w64-mingw32-objdump || echo objdump)
  windres=$(command -v x86_64-w64-mingw32-windres || echo windres)
  pe_format=pei-x86-64 system=win64 import_prefix=__imp_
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
  grep -x -- '-- tavrel: leaving out the tests: .*' "$log" ||
    { echo "configure did not say what it leaves out"; return 1; }
  if grep -- '-- tavrel: leaving out the virtual adapter' "$log"; then
    echo "the README's commands leave the adapter out"
    return 1
  fi
  local file
  for file in tavrel.exe tavrel_i2c.dll libtavrel_i2c.dll.a tavrel_i2c.lib tavrel_i2c.def adapter/ftd2xx.dll; do
    [[ -f $build/$file ]] || { echo "missing: $build/$file"; return 1; }
  done
  system_dlls_only "$build/tavrel.exe" "$build/tavrel_i2c.dll" "$build/adapter/ftd2xx.dll"
}
if [[ $bits == 32 ]]; then
  check readme.windows_build readme_build
elif [[ -f $build/CPackConfig.cmake ]]; then
  (cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || tail -n 20 "$work/cpack.log"
fi

# version_resource <module>: the module's version resource names this version
# and the module's own file name.
version_resource() {
  local module=$1 rc name=${1##*/} version=$2
  rc=$("$windres" -i "$module" -O rc 2>&1) || { echo "$name: no resources ($rc)"; return 1; }
  grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$rc" &&
    grep -qF "VALUE \"ProductVersion\", \"$version\"" <<<"$rc" &&
    grep -qF "VALUE \"OriginalFilename\", \"$name\"" <<<"$rc" &&
    grep -qF "FILEVERSION ${version//./, }, 0" <<<"$rc" ||
    { echo "$name: no version resource of $version for $name:"; echo "$rc" | head -n 30; return 1; }
}

windows_zip() {
  local version zip top status=0 path
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  zip=$build/tavrel-$version-$system.zip
  [[ -f $zip ]] || { echo "missing: $zip"; return 1; }
  unzip -Z1 "$zip" >"$work/tavrel-$system.zip.list" || return 1
  top=tavrel-$version-$system
  for path in bin/tavrel.exe bin/tavrel-i2c.exe bin/tavrel_i2c.dll lib/libtavrel_i2c.dll.a lib/tavrel_i2c.lib \
      lib/tavrel_i2c.def include/tavrel_i2c.h README.md LICENSE lib/tavrel/vadapter/ftd2xx.dll \
      lib/tavrel/vadapter/try-without-a-chip.txt lib/tavrel/vadapter/README.md \
      lib/tavrel/vadapter/scenarios/register_device.json; do
    grep -qx -- "$top/$path" "$work/tavrel-$system.zip.list" || { echo "the ZIP lacks $top/$path"; status=1; }
  done
  # The driver's file name only in the adapter's own folder.
  "$here/driver_placement.sh" <"$work/tavrel-$system.zip.list" || status=1
  rm -rf "$work/unzipped"
  unzip -q "$zip" -d "$work/unzipped" || return 1
  local unzipped=$work/unzipped/$top module
  system_dlls_only "$unzipped/bin/tavrel.exe" "$unzipped/bin/tavrel_i2c.dll" \
    "$unzipped/lib/tavrel/vadapter/ftd2xx.dll" || status=1
  for module in bin/tavrel.exe bin/tavrel-i2c.exe bin/tavrel_i2c.dll lib/tavrel/vadapter/ftd2xx.dll; do
    version_resource "$unzipped/$module" "$version" || status=1
  done
  # The MSVC import library imports every function of the header from tavrel_i2c.dll.
  local declared imported
  declared=$(sed -n 's/^TAVREL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$root/include/tavrel_i2c.h" | sort)
  imported=$(llvm-nm "$unzipped/lib/tavrel_i2c.lib" | sed -n "s/^[0-9a-f]* T $import_prefix//p" | sort)
  [[ -n $declared && $declared == "$imported" ]] ||
    { echo "tavrel_i2c.lib and the header differ:"; diff <(echo "$declared") <(echo "$imported"); status=1; }
  return "$status"
}
check package.windows_zip windows_zip
if [[ -f $work/tavrel-$system.zip.list ]]; then
  echo "  --- $(basename "$(ls "$build"/tavrel-*-$system.zip)"):"
  grep -v '/$' "$work/tavrel-$system.zip.list" | sed 's/^/        /'
fi

# The full build holds the adapter as ftd2xx.dll: installed, it goes under
# lib/tavrel/vadapter, and so it does in the full build's ZIP.
full_install() {
  local status=0
  cmake --install "$full" --prefix "$work/full-prefix" || return 1
  [[ -f $work/full-prefix/lib/tavrel/vadapter/ftd2xx.dll ]] || { echo "the adapter was not installed"; status=1; }
  (cd "$work/full-prefix" && find . | "$here/driver_placement.sh") || status=1
  cpack --config "$full/CPackConfig.cmake" -G ZIP -B "$work/full-zip" || return 1
  unzip -Z1 "$work"/full-zip/tavrel-*-$system.zip | "$here/driver_placement.sh" || status=1
  return "$status"
}
if [[ -n $full && -f $full/CPackConfig.cmake ]]; then
  check install.windows_full_build full_install
fi

echo "$passed $failed" >"$result"
echo "windows package ($bits-bit): $passed passed, $failed failed"
[[ $failed -eq 0 ]]
