#!/usr/bin/env bash
# Runs a program under valgrind's memcheck and fails on any memory error and
# on any block definitely or indirectly lost; prints valgrind's figures.
#
# Usage: memcheck.sh <expected exit code> <file the output must equal, or -> <program> [args...]
set -uo pipefail
expected_exit=$1 expected_out=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

started=$(date +%s%N)
valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --log-file="$work/valgrind.log" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt"
rc=$?
seconds=$(( ($(date +%s%N) - started) / 1000000 ))

grep -hE "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|in use at exit" \
  "$work/valgrind.log" | sed -E 's/^==[0-9]+== +/memcheck: /'
echo "memcheck: $(basename "$1") ran ${seconds} ms under valgrind, exit code $rc"

failed=0
if [[ $rc -eq 99 ]]; then
  cat "$work/valgrind.log"
  echo "memcheck: memory errors or lost blocks"
  failed=1
elif [[ $rc -ne $expected_exit ]]; then
  tail -n 40 "$work/out.txt" "$work/err.txt"
  echo "memcheck: exit code $rc, expected $expected_exit"
  failed=1
fi
if [[ $expected_out != - ]] && ! cmp -s "$work/out.txt" "$expected_out"; then
  diff "$expected_out" "$work/out.txt" | head -n 40
  echo "memcheck: the output differs from $expected_out"
  failed=1
fi
exit $failed
