#!/usr/bin/env bash
# Reads file paths (an install tree's or a package's listing, one a line) and
# fails when a file with the driver's name (libftd2xx.so*, ftd2xx.dll) lies
# anywhere but in a folder tavrel/vadapter: in bin/ beside tavrel.exe, in
# lib/ or lib/<triplet>/ or any other folder the loader might search, the
# virtual adapter would be taken for the real driver.
# Usage: <listing> | driver_placement.sh
set -uo pipefail
shopt -s nocasematch
bad=0
while IFS= read -r path; do
  path=${path#./}
  name=${path##*/}
  [[ $name == libftd2xx.so || $name == libftd2xx.so.* || $name == ftd2xx.dll ]] || continue
  folder=${path%/*}
  [[ $folder == "$path" ]] && folder=.
  if [[ $folder == */tavrel/vadapter || $folder == tavrel/vadapter ]]; then
    echo "driver name in its own folder: $path"
  else
    echo "driver name where the loader may find it: $path" >&2
    bad=1
  fi
done
exit "$bad"
