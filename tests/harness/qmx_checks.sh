# What the harness's test scripts share, sourced by each:
#   check <what> <command...>   runs the command: "ok: <what>", or "FAILED: <what>" counted
#   checks_done                 exits with 1 when a check failed, else says all passed
failures=0

check() {
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

checks_done() {
  [ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "all checks passed"
}
