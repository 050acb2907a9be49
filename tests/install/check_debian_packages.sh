#!/usr/bin/env bash
# Builds the Debian packages from debian/ as a distribution builds them
# (dpkg-buildpackage -b -us -uc, debhelper with CMake and Ninja and pybuild,
# the hardening flags from dpkg-buildflags), twice, from copies of the source
# in two different folders, and checks that both builds give the same bytes
# (reproducible); runs lintian --pedantic on them (no error and no warning; the
# info and pedantic tags are shown); checks what each package holds and
# declares; then unpacks them into a throw-away root and uses them there:
# `tavrel-i2c list` and `python3 -c 'import tavrel'` against the packaged
# adapter, and the udev rules as packaged.
#
# The tests are not run inside the package build (DEB_BUILD_OPTIONS=nocheck):
# the test command runs them on its own builds.
#
# Usage: tests/install/check_debian_packages.sh <work folder> <result file>
# Writes "<passed> <failed>" to the result file; exits 0 only when every check passed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
result=$2
echo "0 1" >"$result"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
passed=0
failed=0
# shellcheck source=counted_check.sh
source "$here/counted_check.sh"

# pybuild runs the first python3 on PATH: it must be Debian's own.
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:$PATH
jobs=${TAVREL_DEB_JOBS:-2}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
packages=(libtavrel-i2c0 libtavrel-i2c-dev tavrel tavrel-vadapter python3-tavrel)
deb() {
  local name=$1 where=${2:-$work/one}
  local a=$arch
  [[ $name == python3-* ]] && a=all
  echo "$where/${name}_${version}_$a.deb"
}

# build <folder>: the source's files (as git lists them: tracked, and new ones
# not ignored) copied into <folder>/src, built there; the packages land in <folder>.
build() {
  local folder=$1
  mkdir -p "$folder/src"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$folder/src" || return 1
  (cd "$folder/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
     dpkg-buildpackage -b -us -uc) >"$folder/build.log" 2>&1 || { tail -n 40 "$folder/build.log"; return 1; }
}
check debian.build build "$work/one"

# The same source built again elsewhere, with another umask: the same bytes.
reproducible() {
  (umask 0002 && build "$work/two") || return 1
  local name status=0
  for name in "${packages[@]}"; do
    cmp "$(deb "$name")" "$(deb "$name" "$work/two")" || { echo "$name differs between the builds"; status=1; }
  done
  return "$status"
}
check debian.reproducible reproducible

lintian_clean() {
  lintian --pedantic -I --tag-display-limit 0 --fail-on error,warning "$work/one"/*.changes 2>&1 |
    grep -v -e '^N:' -e 'running with root privileges'
  return "${PIPESTATUS[0]}"
}
check debian.lintian lintian_clean

# What each package declares and holds.
contents() {
  local status=0 name
  for name in "${packages[@]}"; do
    dpkg-deb -c "$(deb "$name")" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$name.files" || return 1
  done
  expect_file() {
    grep -qx -- "$2" "$work/$1.files" || { echo "$1 lacks $2"; status=1; }
  }
  expect_file libtavrel-i2c0 "/usr/lib/$multiarch/libtavrel_i2c.so.$upstream"
  expect_file libtavrel-i2c-dev /usr/include/tavrel_i2c.h
  expect_file libtavrel-i2c-dev "/usr/lib/$multiarch/libtavrel_i2c.so"
  expect_file libtavrel-i2c-dev "/usr/lib/$multiarch/cmake/tavrel/tavrelConfig.cmake"
  expect_file libtavrel-i2c-dev "/usr/lib/$multiarch/pkgconfig/tavrel_i2c.pc"
  expect_file tavrel /usr/bin/tavrel
  expect_file tavrel /usr/bin/tavrel-i2c
  expect_file tavrel "/usr/lib/$multiarch/tavrel/libtavrel-i2c-dev.so"
  expect_file tavrel /usr/share/man/man1/tavrel.1.gz
  expect_file tavrel /usr/share/man/man1/tavrel-i2c.1.gz
  expect_file tavrel /lib/udev/rules.d/60-tavrel.rules
  expect_file tavrel /usr/share/doc/tavrel/examples/61-tavrel-unbind.rules.example
  expect_file tavrel /usr/share/doc/tavrel/hardware.md.gz
  expect_file tavrel-vadapter "/usr/lib/$multiarch/tavrel/vadapter/libftd2xx.so"
  expect_file python3-tavrel /usr/lib/python3/dist-packages/tavrel/__init__.py
  # Each file in one package only: the runtime library without development files.
  if grep -h -e '\.h$' -e '\.pc$' -e '\.cmake$' -e 'libtavrel_i2c\.so$' \
      "$work/libtavrel-i2c0.files" "$work/tavrel.files"; then
    echo "development files outside libtavrel-i2c-dev"
    status=1
  fi
  grep -hv '/$' "$work"/*.files | "$here/driver_placement.sh" || status=1
  [[ $(dpkg-deb -f "$(deb libtavrel-i2c0)" Multi-Arch) == same ]] || { echo "libtavrel-i2c0 is not Multi-Arch: same"; status=1; }
  [[ $(dpkg-deb -f "$(deb libtavrel-i2c-dev)" Depends) == *"libtavrel-i2c0 (= $version)"* ]] ||
    { echo "libtavrel-i2c-dev does not depend on libtavrel-i2c0 (= $version)"; status=1; }
  [[ $(dpkg-deb -f "$(deb python3-tavrel)" Depends) == *libtavrel-i2c0* ]] ||
    { echo "python3-tavrel does not depend on libtavrel-i2c0"; status=1; }
  # The symbols file, shipped with the library, names every function that the
  # header declares as exported.
  local control=$work/libtavrel-i2c0.control
  dpkg-deb -e "$(deb libtavrel-i2c0)" "$control" || return 1
  local declared listed
  declared=$(sed -n 's/^TAVREL_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$root/include/tavrel_i2c.h" | sort)
  listed=$(sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@Base .*/\1/p' "$control/symbols" | sort)
  [[ -n $declared && $declared == "$listed" ]] ||
    { echo "symbols file and header differ:"; diff <(echo "$declared") <(echo "$listed"); status=1; }
  return "$status"
}
check debian.contents contents

# Unpacked into a throw-away root and used from there.
unpacked() {
  local tree=$work/root name
  for name in "${packages[@]}"; do dpkg-deb -x "$(deb "$name")" "$tree" || return 1; done
  local scenario=$root/examples/register_device.json out
  out=$(LD_LIBRARY_PATH="$tree/usr/lib/$multiarch:$tree/usr/lib/$multiarch/tavrel/vadapter" \
        VD2XX_SCENARIO=$scenario "$tree/usr/bin/tavrel-i2c" list) || { echo "tavrel-i2c list: $out"; return 1; }
  echo "$out"
  grep -q VA000001 <<<"$out" || { echo "tavrel-i2c list shows no channel"; return 1; }
  LD_LIBRARY_PATH="$tree/usr/lib/$multiarch:$tree/usr/lib/$multiarch/tavrel/vadapter" \
    VD2XX_SCENARIO=$scenario PYTHONPATH=$tree/usr/lib/python3/dist-packages \
    /usr/bin/python3 -c 'import tavrel; print(tavrel.__name__, "from", tavrel.__file__)' || return 1
  "$here/check_udev_rule.sh" "$tree/lib/udev/rules.d/60-tavrel.rules" || return 1
  cmp "$tree/lib/udev/rules.d/60-tavrel.rules" "$root/udev/60-tavrel.rules"
}
check debian.unpacked unpacked

# The udev rule check itself: each broken rule must be refused.
udev_rule_check_refuses() {
  local edit status=0
  for edit in 's/ATTR{idVendor}=="0403"/ATTR{idVendor}="0403"/' '0,/MODE="0660"/s//MODE="0666"/' \
      '/"6011"/d' '$p' 's/SUBSYSTEM=="usb"/SUBSYSTEM=="tty"/' '0,/GROUP="plugdev", /s///' \
      's/"0403"/"403"/' 's/MODE="0660",/MODE=0660,/' 's/$/, RUN+="\/bin\/true"/' 's/, MODE/, \\\n  MODE/' \
      's/TAG+="uaccess"/TAG="uaccess"/' '0,/, TAG+="uaccess"/s///'; do
    sed "$edit" "$root/udev/60-tavrel.rules" >"$work/broken.rules"
    if "$here/check_udev_rule.sh" "$work/broken.rules" >/dev/null 2>&1; then
      echo "accepted after sed '$edit'"
      status=1
    fi
  done
  return "$status"
}
check debian.udev_rule_check_refuses udev_rule_check_refuses

# The packages' version is the header's, with a Debian revision.
changelog_version() {
  local header
  header=$(sed -n 's/^#define TAVREL_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$root/include/tavrel_i2c.h" |
           paste -sd.)
  [[ $upstream == "$header" && $version == "$header"-* ]] ||
    { echo "debian/changelog names $version, the header $header"; return 1; }
}
check debian.changelog_version changelog_version

echo "$passed $failed" >"$result"
echo "debian packages: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
