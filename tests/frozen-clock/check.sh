#!/usr/bin/env bash
# The frozen clock on the real, confined program: the questions are those
# of the frozen second, and nothing is left behind in /dev/shm.
#
#   bash tests/frozen-clock/check.sh PROGRAM BUILD-FOLDER
set -euo pipefail
program=${1:?usage: bash tests/frozen-clock/check.sh PROGRAM BUILD-FOLDER}
library=$(bash "$(dirname "$0")/frozen-clock.sh" "${2:?usage: bash tests/frozen-clock/check.sh PROGRAM BUILD-FOLDER}")
source "$(dirname "$0")/../steps.sh"

shared_memory_before=$(ls -A /dev/shm)
# first_question SECOND EXPECTED-START: the first question the program asks
# at SECOND is EXPECTED-START.
first_question() {
  local out
  out=$(printf '1000\n0\n' | LD_PRELOAD="$library" FROZEN_CLOCK=$1 "$program")
  [[ "$out" == *$'\n'"$2"* ]] || {
    echo "$out" | sed 's/^/    /'
    return 1
  }
}
step "at second 0 the first question is '5 x 4 = ? '" first_question 0 '5 x 4 = ? '
step "at second 1 the first question is '5 x 8 = ? '" first_question 1 '5 x 8 = ? '
# The seed is the low 32 bits.
step "at second 2^32 the first question is '5 x 4 = ? '" first_question 4294967296 '5 x 4 = ? '
shared_memory_unchanged() { [[ "$(ls -A /dev/shm)" == "$shared_memory_before" ]]; }
step "the runs left nothing in /dev/shm" shared_memory_unchanged
steps_summary "frozen clock"
