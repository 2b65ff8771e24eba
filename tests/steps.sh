# Counted checks for the shell check scripts (the package, the release, the
# README on a fresh machine). Sourced; then:
#   step NAME COMMAND...   runs COMMAND, prints "ok: NAME" or "FAILED: NAME"
#                          and counts it
#   passes NAME COMMAND... step, and whether it passed: for a step that
#                          the rest cannot do without
#   steps_summary LABEL    prints "LABEL: N passed, M failed"; fails when
#                          a step failed or none ran
#   logged NAME COMMAND... runs COMMAND with its output in $logs/NAME.log
#                          (the caller sets logs); shows its last lines
#                          when it fails
#   within SECONDS COMMAND...
#                          runs COMMAND every tenth of a second until it
#                          succeeds, for up to SECONDS
# shellcheck shell=bash
passed=0
failed=0
step() {
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}
passes() {
  local failed_before=$failed
  step "$@"
  ((failed == failed_before))
}
steps_summary() {
  echo "$1: $passed passed, $failed failed"
  [[ $failed -eq 0 && $passed -gt 0 ]]
}
logged() {
  local log="${logs:?set logs to the folder of the logs}/$1.log"
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log" | sed 's/^/    /'
    return 1
  }
}
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
