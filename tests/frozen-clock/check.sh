#!/usr/bin/env bash
# The frozen clock on the real, confined program: the questions are those
# of the frozen second, and nothing is left behind in /dev/shm.
#
#   bash tests/frozen-clock/check.sh PROGRAM BUILD-FOLDER
set -euo pipefail
program=$1
library=$(bash "$(dirname "$0")/frozen-clock.sh" "$2")

shared_memory_before=$(ls -A /dev/shm)
failed=0
# check SECOND EXPECTED-START: the first question the program asks at SECOND.
check() {
  local out
  out=$(printf '1000\n0\n' | LD_PRELOAD="$library" FROZEN_CLOCK=$1 "$program")
  if [[ "$out" == *$'\n'"$2"* ]]; then
    echo "ok: at second $1 the first question is '$2'"
  else
    echo "FAILED: at second $1 the first question is not '$2':"
    echo "$out" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}
check 0 '5 x 4 = ? '
check 1 '5 x 8 = ? '
check 4294967296 '5 x 4 = ? ' # the seed is the low 32 bits

if [[ "$(ls -A /dev/shm)" != "$shared_memory_before" ]]; then
  echo "FAILED: the runs left files in /dev/shm"
  failed=$((failed + 1))
fi
[[ $failed -eq 0 ]]
