#!/usr/bin/env bash
# Installs a native build into a temporary prefix and uses it as a user would:
# checks the installed layout (versioned shared library, header, CMake
# package, pkg-config module, man page, the adapter in a folder of its own),
# builds the programs outside the build tree against the install (the CMake
# package consumer, the same program through pkg-config, the README's C
# example taken from the README), installs the Python package into a virtual
# environment with the line of python/README.md, and runs them and the Python
# example against the installed adapter with a register device. The driver's
# file name must never land where the loader searches. The Debian packages
# are built and checked from debian/ by check_debian_packages.sh.
#
# Usage: tests/install/check_install.sh <native build folder> <work folder> <result file>
# Writes "<passed> <failed>" to the result file; exits 0 only when every check passed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
result=$3
echo "0 1" >"$result"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
passed=0
failed=0

# shellcheck source=counted_check.sh
source "$here/counted_check.sh"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
major=${version%%.*}
libdir=$(cache CMAKE_INSTALL_LIBDIR)
cc=$(cache CMAKE_C_COMPILER)
[[ -n $version && -n $libdir && -x $cc ]] || { echo "install: no version, libdir or C compiler in $build"; exit 1; }
adapter=$prefix/$libdir/tavrel/vadapter
scenario=$root/examples/register_device.json
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig

# ---- the install --------------------------------------------------------------------------------
layout() {
  cmake --install "$build" --prefix "$prefix" || return 1
  local missing=0 file
  for file in bin/tavrel bin/tavrel-i2c share/man/man1/tavrel-i2c.1.gz "$libdir/libtavrel_i2c.so.$version" \
      include/tavrel_i2c.h \
      "$libdir/cmake/tavrel/tavrelConfig.cmake" "$libdir/cmake/tavrel/tavrelConfigVersion.cmake" \
      "$libdir/pkgconfig/tavrel_i2c.pc" share/man/man1/tavrel.1.gz share/man/man8/tavrel-i2cd.8.gz bin/tavrel-i2cd \
      share/doc/tavrel/README.md \
      share/doc/tavrel/LICENSE share/doc/tavrel/CHANGELOG.md share/doc/tavrel/doc/hardware.md \
      lib/udev/rules.d/60-tavrel.rules "$libdir/tavrel/vadapter/libftd2xx.so" \
      include/tavrel/vadapter/vd2xx_control.h share/doc/tavrel-vadapter/scenarios/sensor.json \
      share/doc/libtavrel-i2c-dev/examples/consumer/register_readback.c; do
    [[ -f $prefix/$file ]] || { echo "missing: $file"; missing=1; }
  done
  [[ $(readlink "$prefix/$libdir/libtavrel_i2c.so.$major") == "libtavrel_i2c.so.$version" ]] ||
    { echo "libtavrel_i2c.so.$major is not a link to libtavrel_i2c.so.$version"; missing=1; }
  [[ $(readlink "$prefix/$libdir/libtavrel_i2c.so") == "libtavrel_i2c.so.$major" ]] ||
    { echo "libtavrel_i2c.so is not a link to libtavrel_i2c.so.$major"; missing=1; }
  readelf -d "$prefix/$libdir/libtavrel_i2c.so.$version" | grep -q "SONAME.*\[libtavrel_i2c.so.$major\]" ||
    { echo "no SONAME libtavrel_i2c.so.$major"; missing=1; }
  if command -v man >/dev/null; then
    local warnings
    local page
    for page in "$prefix"/share/man/man1/*.1.gz "$prefix"/share/man/man8/*.8.gz; do
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      [[ -z $warnings ]] || { echo "man page ${page##*/}: $warnings"; missing=1; }
    done
  fi
  # A plain install leaves out what only the packages carry.
  if find "$prefix/share/doc" -name copyright -o -name changelog.gz | grep .; then
    echo "a plain install holds the packages' copyright files or change logs"
    missing=1
  fi
  return "$missing"
}
check install.layout layout
check install.driver_placement bash -c "cd '$prefix' && find . | '$here/driver_placement.sh'"
check install.pkg_config_version bash -c "[[ \$(pkg-config --modversion tavrel_i2c) == '$version' ]]"

# The header's version string is the version the build took from the header's numbers.
header_version() {
  printf '#include <stdio.h>\n#include "tavrel_i2c.h"\nint main(void) { puts(TAVREL_VERSION_STRING); return 0; }\n' |
    "$cc" -std=c11 -Wall -Werror -x c - -I "$prefix/include" -o "$work/header_version" || return 1
  local printed
  printed=$("$work/header_version")
  echo "TAVREL_VERSION_STRING: $printed"
  [[ $printed == "$version" ]]
}
check install.header_version header_version

# The placement check itself: each of these listings must be refused.
placement_refuses() {
  local path status=0
  for path in bin/ftd2xx.dll lib/libftd2xx.so "$libdir/libftd2xx.so" usr/lib/x86_64-linux-gnu/libftd2xx.so.1 \
      tavrel-1.0-win32/bin/FTD2XX.DLL lib/tavrel/libftd2xx.so ftd2xx.dll; do
    if echo "$path" | "$here/driver_placement.sh" >/dev/null 2>&1; then
      echo "accepted: $path"
      status=1
    fi
  done
  return "$status"
}
check install.driver_placement_refuses_loader_folders placement_refuses

# ---- programs against the install, run against the adapter ---------------------------------------
# run_against_adapter <name> <expected output file> <expected bus events file> <command...>:
# runs the program with the register device scenario; its standard output, its
# bus events (the transcript without notes) and its warnings must be the
# expected ones. The only warning allowed is the contention that the library's
# prescribed byte streams cause after each byte ending in a 1 (see vadapter/README.md).
run_against_adapter() {
  local name=$1 output=$2 events=$3
  shift 3
  local transcript=$work/$name.transcript status=0
  rm -f "$transcript"
  LD_LIBRARY_PATH="$adapter:$prefix/$libdir" VD2XX_SCENARIO=$scenario VD2XX_TRANSCRIPT=$transcript \
    "$@" >"$work/$name.out" </dev/null || { echo "exit code $?"; status=1; }
  diff -u "$output" "$work/$name.out" || status=1
  sed -E 's/^[0-9]+ //' "$transcript" | grep -v -e '^note ' -e '^warning ' >"$work/$name.events"
  diff -u "$events" "$work/$name.events" || status=1
  if sed -E 's/^[0-9]+ //' "$transcript" | grep '^warning ' |
    grep -v -x 'warning contention on SDA: the chip drives it high while a device pulls it low'; then
    echo "unexpected warnings above"
    status=1
  fi
  return "$status"
}

# The same program without a register device: every status is checked, so it
# fails at the first transfer and says so.
reports_missing_device() {
  local out
  out=$(LD_LIBRARY_PATH="$adapter:$prefix/$libdir" VD2XX_SCENARIO=$root/tests/cli/scenarios/no_sensor.json \
        "$@" 2>&1 </dev/null) && { echo "exit code 0 without a device: $out"; return 1; }
  echo "$out"
  grep -q -E 'I2C_DeviceWrite failed with status 2|I2C_Transfer .* failed with status 2 ' <<<"$out"
}

consumer_cmake() {
  cmake -S "$root/examples/consumer" -B "$work/consumer-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
    >"$work/consumer-cmake.configure.log" || { cat "$work/consumer-cmake.configure.log"; return 1; }
  grep "Using tavrel" "$work/consumer-cmake.configure.log"
  grep -q "Using tavrel $version from $prefix/$libdir/cmake/tavrel" "$work/consumer-cmake.configure.log" ||
    { echo "the CMake package does not report version $version from the prefix"; return 1; }
  cmake --build "$work/consumer-cmake" || return 1
  run_against_adapter consumer-cmake "$here/register_readback.out" "$here/register_readback.events" \
    "$work/consumer-cmake/register_readback"
}
check consumer.cmake_package consumer_cmake

consumer_pkg_config() {
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror "$root/examples/consumer/register_readback.c" \
    $(pkg-config --cflags --libs tavrel_i2c) -o "$work/register_readback-pc" || return 1
  run_against_adapter consumer-pkg-config "$here/register_readback.out" "$here/register_readback.events" \
    "$work/register_readback-pc"
}
check consumer.pkg_config consumer_pkg_config
check consumer.reports_a_missing_device reports_missing_device "$work/register_readback-pc"

readme_example() {
  "$here/readme_block.sh" "$root/README.md" "Using the library from a program" c >"$work/readme_example.c" ||
    return 1
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror "$work/readme_example.c" $(pkg-config --cflags --libs tavrel_i2c) \
    -o "$work/readme_example" || return 1
  run_against_adapter readme-example "$here/readme_example.out" "$here/readme_example.events" \
    "$work/readme_example"
}
check readme.c_example readme_example

# The README's tavrel-i2c session, run with the installed program: it finds
# the library through its run path (only the adapter is on LD_LIBRARY_PATH),
# and every command's output must be the README's.
i2c_tool_readme() {
  local block=$work/tavrel-i2c.console actual=$work/tavrel-i2c.actual line status=0
  "$here/readme_block.sh" "$root/README.md" 'The bus from the shell: `tavrel-i2c`' console >"$block" ||
    return 1
  : >"$actual"
  while IFS= read -r line; do
    [[ $line == '$ '* ]] || continue
    echo "$line" >>"$actual"
    PATH="$prefix/bin:$PATH" LD_LIBRARY_PATH=$adapter VD2XX_SCENARIO=$scenario \
      bash -c "${line#\$ }" >>"$actual" </dev/null || { echo "exit code $?: $line"; status=1; }
  done <"$block"
  diff -u "$block" "$actual" || status=1
  return "$status"
}
check readme.tavrel_i2c i2c_tool_readme

# The Python package installed with its README's own line (on a copy of the
# source, so that the build leaves nothing in the tree) into a virtual
# environment; the Python example runs with it. pip gets no package index and
# no other wheels than Debian's: the line must work offline. The modules the
# build took (setuptools and wheel) must come with the venv or from Debian
# packages that the README's apt-get line names, so that the line works on a
# fresh machine too.
pip_offline() {  # pip_offline <command...>: Debian's python3 first, no index, no configured wheels
  env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_CONFIG_FILE=/dev/null PIP_NO_INDEX=1 \
    PIP_DISABLE_PIP_VERSION_CHECK=1 PATH=/usr/bin:$PATH "$@"
}
python_source_copy() {
  rm -rf "$work/python-source"
  mkdir -p "$work/python-source"
  cp -r "$root/python" "$work/python-source/python"
}
python_package() {
  local line
  line=$(grep -m1 '^python3 -m venv --system-site-packages ' "$root/python/README.md") ||
    { echo "no install line in python/README.md"; return 1; }
  echo "$line"
  python_source_copy
  (cd "$work/python-source" && pip_offline bash -c "${line//VENV/$work/venv}") || return 1
  "$work/venv/bin/python" -c 'import tavrel, sys; print(tavrel.__file__); sys.exit(not tavrel.__file__.startswith(sys.argv[1]))' \
    "$work/venv/" || return 1
  # The installed metadata: the package's one version, the licence file and its classifier.
  "$work/venv/bin/python" -c '
import importlib.metadata as metadata, sys, tavrel
found = metadata.distribution("tavrel")
print(found.version, found.metadata.get_all("Classifier"))
sys.exit(not (found.version == tavrel.__version__
              and "License :: OSI Approved :: MIT License" in found.metadata.get_all("Classifier")
              and any(str(f).endswith(".dist-info/LICENSE") for f in found.files)))' || return 1
  local apt module file owner status=0
  apt=$(grep -o 'apt-get install python3-venv[^`]*' "$root/python/README.md" | head -n 1)
  [[ -n $apt ]] || { echo "no apt-get line for the install in python/README.md"; return 1; }
  for module in setuptools wheel; do
    file=$("$work/venv/bin/python" -c "import $module; print($module.__file__)") || return 1
    # One that the venv holds itself came with it, from python3-venv's wheels.
    [[ $file == "$work/venv/"* ]] && { echo "$module: the venv's own"; continue; }
    owner=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | cut -d: -f1)
    [[ -n $owner && " ${apt#apt-get install } " == *" $owner "* ]] ||
      { echo "the build used $module from ${owner:-no Debian package} ($file); '$apt' lacks it"; status=1; }
  done
  return "$status"
}
# The README's line for a plain virtual environment, which sees no Debian
# package: it too must install offline.
python_plain_venv() {
  local commands
  commands=$(awk '/^python3 -m venv VENV && / { found = 1 } found { print; if ($0 !~ /&&$/) exit }' \
               "$root/python/README.md")
  [[ -n $commands ]] || { echo "no line for a plain virtual environment in python/README.md"; return 1; }
  echo "$commands"
  python_source_copy
  (cd "$work/python-source" && pip_offline bash -c "${commands//VENV/$work/plain-venv}") || return 1
  "$work/plain-venv/bin/python" -c '
import sys, tavrel
print(tavrel.__file__)
sys.exit(not tavrel.__file__.startswith(sys.argv[1]) or "/usr/lib/python3/dist-packages" in sys.path)' \
    "$work/plain-venv/"
}
check python.package_installs python_package
check python.plain_venv_installs python_plain_venv
check python.example run_against_adapter python "$here/register_readback.out" "$here/register_readback.events" \
  "$work/venv/bin/python" "$root/examples/python/register_readback.py"
check python.reports_a_missing_device reports_missing_device "$work/venv/bin/python" \
  "$root/examples/python/register_readback.py"

# ---- the presets people use ----------------------------------------------------------------------
presets() {
  local listed name status=0
  listed=$(cd "$root" && cmake --list-presets=all) || return 1
  echo "$listed"
  for name in dev release sanitize windows; do
    grep -q "^ *\"$name\"" <<<"$listed" || { echo "no preset $name"; status=1; }
  done
  return "$status"
}
check presets.listed presets

echo "$passed $failed" >"$result"
echo "install: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
