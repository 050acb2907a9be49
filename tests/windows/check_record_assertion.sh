#!/usr/bin/env bash
# The public header's record-size assertion is live in the 32-bit build, in C
# and in C++: the preprocessed header must contain it (a wrong platform test
# in the header would silently drop it).
# Usage: check_record_assertion.sh <C compiler> <C++ compiler> <include dir>
set -euo pipefail
cc=$1 cxx=$2 include=$3
status=0
for lang in c c++; do
  compiler=$cc; [[ $lang == c++ ]] && compiler=$cxx
  # The preprocessed text is taken whole first: with pipefail, grep -q leaving
  # the pipe at its first match could fail the commands before it.
  preprocessed=$(echo '#include "tavrel_i2c.h"' | "$compiler" -E -x "$lang" -I "$include" - | tr -s ' ')
  if grep -qE '(_Static_assert|static_assert) ?\(sizeof\(ChannelInfo\) == 100' <<<"$preprocessed"; then
    echo "$lang: sizeof(ChannelInfo) == 100 is asserted"
  else
    echo "$lang: the header asserts no record size in this build"
    status=1
  fi
done
exit $status
