#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/setup.sh [windows]   ("windows" adds the 32- and 64-bit Windows tool chains and wine)
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest nlohmann-json3-dev
          libbenchmark-dev sigrok-cli valgrind
          # install and package checks: pkg-config consumer, Python example, Debian packages and lintian, ZIP listing
          pkgconf python3 dpkg-dev file unzip lintian
          # the daemon's units (systemd-analyze verify) and the udev rules (udevadm test)
          systemd udev
          # the Debian packages' build (debian/control's Build-Depends) and the Python install lines
          # (python3-wheel for a venv that sees Debian's packages, python3-wheel-whl for a plain one)
          debhelper dh-python python3-all pybuild-plugin-pyproject python3-wheel python3-wheel-whl
          # the Python package: its install into a virtual environment, its tests (the fuzz test with
          # hypothesis), its type check
          python3-venv python3-pip python3-setuptools python3-pytest python3-hypothesis mypy
          clang libclang-rt-dev xxd  # the fuzz target: clang, libFuzzer, its seeds' writer
          # programs that talk to a Linux I2C adapter, run unchanged on the i2c-dev preload's buses
          i2c-tools python3-smbus2 libi2c-dev)
if [[ "${1:-}" == windows ]]; then
  packages+=(g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32
            g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64
            # the MSVC import library (llvm-dlltool) and its link test (clang, lld-link)
            llvm lld)
fi

missing=()
for p in "${packages[@]}"; do
  # wine32 is an i386 package: ask for it with its architecture.
  query=$p; [[ $p == wine32 ]] && query=wine32:i386
  dpkg-query -W -f='${Status}' "$query" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=; [[ $(id -u) -ne 0 ]] && sudo=sudo
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
