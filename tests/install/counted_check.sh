# Sourced by the install and package checks.
# check <name> <command...>: one counted check (the caller's `passed` or
# `failed` goes up by one), its output kept in $work/<name>.log and shown when
# it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    echo "  ok    $name"
    passed=$((passed + 1))
  else
    echo "  FAIL  $name"
    tail -n 40 "$work/$name.log" | sed 's/^/        /'
    failed=$((failed + 1))
  fi
}
