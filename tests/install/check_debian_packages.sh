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
  expect_file tavrel /usr/bin/tavrel-i2cd
  expect_file tavrel /usr/share/man/man8/tavrel-i2cd.8.gz
  expect_file tavrel /lib/systemd/system/tavrel-i2cd.service
  expect_file tavrel /lib/systemd/system/tavrel-i2cd.socket
  expect_file tavrel /usr/share/doc/tavrel/i2cd-protocol.md.gz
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

# The daemon's units as packaged: valid for systemd, the daemon never root and
# the socket for the group plugdev alone, shipped disabled, and maintainer
# scripts that neither enable nor start them (an upgrade keeps a unit that the
# administrator enabled: `deb-systemd-helper enable` only inside a
# `debian-installed` test; it restarts only the units that run: try-restart).
daemon_units() {
  local tree=$work/root units=lib/systemd/system status=0
  local service=$tree/$units/tavrel-i2cd.service socket=$tree/$units/tavrel-i2cd.socket
  # systemd-analyze verify wants the targets the units name, and the program.
  local scratch=$work/systemd-root out
  rm -rf "$scratch"
  mkdir -p "$scratch/$units" "$scratch/usr/bin"
  [[ -d /$units ]] && cp -r "/$units/." "$scratch/$units/"
  cp "$service" "$socket" "$scratch/$units/" && cp "$tree/usr/bin/tavrel-i2cd" "$scratch/usr/bin/" || return 1
  out=$(systemd-analyze verify --man=no --root="$scratch" "$scratch/$units/tavrel-i2cd.socket" \
        "$scratch/$units/tavrel-i2cd.service" 2>&1) || status=1
  [[ -z $out ]] || { echo "systemd-analyze verify: $out"; status=1; }
  grep -qx 'DynamicUser=yes' "$service" || grep -Eqx 'User=[a-z][-a-z0-9]*' "$service" ||
    { echo "the service names no user of its own"; status=1; }
  if grep -Eq '^(User|Group)=(root|0)$' "$service"; then echo "the service runs as root"; status=1; fi
  grep -qx 'Group=plugdev' "$service" || { echo "the service does not run in group plugdev"; status=1; }
  grep -qx 'SocketGroup=plugdev' "$socket" && grep -qx 'SocketMode=0660' "$socket" ||
    { echo "the socket is not for group plugdev, mode 0660"; status=1; }
  local enabled
  enabled=$(systemctl --root="$tree" is-enabled tavrel-i2cd.socket 2>&1)
  [[ $enabled == disabled ]] || { echo "tavrel-i2cd.socket is $enabled, not disabled"; status=1; }
  if find "$tree/etc" -name 'tavrel-i2cd.*' 2>/dev/null | grep .; then
    echo "the package enables a unit itself"
    status=1
  fi
  local scripts=$work/tavrel.control
  dpkg-deb -e "$(deb tavrel)" "$scripts" || return 1
  if grep -HE 'deb-systemd-invoke +(start|restart)|systemctl.* (start|restart|enable)( |$)' "$scripts"/p*; then
    echo "a maintainer script starts or enables a unit"
    status=1
  fi
  awk '
    { line = $0; sub(/^[ \t]+/, "", line) }
    line ~ /^if / { depth++; if (line ~ /deb-systemd-helper debian-installed/) installed[depth] = 1 }
    line ~ /^fi($|[ ;])/ { delete installed[depth]; depth-- }
    line ~ /deb-systemd-helper enable/ {
      inside = 0
      for (d in installed) inside = 1
      if (!inside) { print FILENAME ":" FNR ": enables on a first install: " line; bad = 1 }
    }
    END { exit bad }' "$scripts/postinst" || status=1
  return "$status"
}
check debian.daemon_units daemon_units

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

# The packaged udev rules, the example unbind rule included, as udev itself
# reads them: `udevadm test` with the rules in /etc/udev/rules.d of a mount
# namespace of its own (the host's folder is never touched). Without a chip it
# runs them on a device that is not one (the loopback interface), so it proves
# their syntax, not that they match a chip. Each line udev has to say about one
# of the files (an unknown key, a bad operator, an unknown group) fails it.
udev_syntax() {  # udev_syntax <folder of rules files>
  local out
  out=$(unshare -m sh -c 'mount --bind "$1" /etc/udev/rules.d && udevadm test --action=add /sys/class/net/lo' \
          sh "$1" 2>&1) || { echo "$out" | tail -n 5; return 1; }
  local file status=0
  for file in "$1"/*.rules; do
    grep -qxF "Reading rules file: /etc/udev/rules.d/${file##*/}" <<<"$out" ||
      { echo "udev did not read ${file##*/}"; status=1; }
  done
  if grep -F /etc/udev/rules.d/ <<<"$out" | grep -v '^Reading rules file: '; then status=1; fi
  return "$status"
}
udev_rules_syntax() {
  local rules=$work/udev-rules tree=$work/root status=0
  rm -rf "$rules" && mkdir -p "$rules" || return 1
  cp "$tree/lib/udev/rules.d/60-tavrel.rules" "$rules/" || return 1
  zcat -f "$tree/usr/share/doc/tavrel/examples/61-tavrel-unbind.rules.example"* >"$rules/61-tavrel-unbind.rules" ||
    return 1
  udev_syntax "$rules" || status=1
  # The check itself: a rule with an unknown key, or an unknown group, is refused.
  local edit
  for edit in 's/GROUP=/GRUOP=/' 's/GROUP="plugdev"/GROUP="no-such-group-here"/'; do
    rm -f "$rules"/*.rules
    sed "$edit" "$tree/lib/udev/rules.d/60-tavrel.rules" >"$rules/60-tavrel.rules"
    if udev_syntax "$rules" >/dev/null 2>&1; then echo "udevadm test accepted sed '$edit'"; status=1; fi
  done
  return "$status"
}
why_no_udevadm=
if ! command -v udevadm >/dev/null; then
  why_no_udevadm="no udevadm"
elif [[ ! -d /sys/class/net/lo ]]; then
  why_no_udevadm="no /sys/class/net/lo to run the rules on"
elif ! unshare -m sh -c 'mount --bind / /mnt' 2>/dev/null; then
  why_no_udevadm="no mount namespace of its own (unshare -m and mount need root)"
fi
if [[ -z $why_no_udevadm ]]; then
  check debian.udev_rules_syntax udev_rules_syntax
else
  echo "  --    debian.udev_rules_syntax not run: $why_no_udevadm"
fi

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
