#!/usr/bin/env bash
# Runs the Windows build under Wine on scripted sessions and compares each
# transcript byte for byte with the Linux build's on the same clock second,
# every line feed turned into CR LF. The Linux run's clock is frozen
# (tests/frozen-clock) at each second the Windows run may have read.
#
#   compare-under-wine.sh WINDOWS_EXE LINUX_BINARY
#
# Exits 77 (reported as skipped, with a loud message) when Wine cannot run
# programs on this machine.
set -uo pipefail
exe=$1
linux=$2

skip() {
  {
    echo "##################################################################"
    echo "##  WINE TESTS DID NOT RUN: $1"
    echo "##  The Windows build is untested on this machine."
    echo "##################################################################"
  } >&2
  exit 77
}

command -v wine >/dev/null || skip "wine is not installed"

work=$(mktemp -d)
# Wine keeps its server's socket in a folder of TMPDIR: in ours, removed at the end.
export TMPDIR="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
frozen_clock=$(bash "$(dirname "$0")/../frozen-clock/frozen-clock.sh" "$work") || exit 1

# The first start makes the Wine prefix; a failure here means Wine itself
# cannot run programs.
if ! wine "$exe" </dev/null >"$work/warm-up" 2>"$work/warm-up.err" || ! grep -q 'Zorvandelquistremabudine' "$work/warm-up"; then
  sed 's/^/    /' "$work/warm-up.err" | head -20 >&2
  skip "wine could not start the program"
fi

passed=0
failed=0

# check NAME WINDOWS_INPUT LINUX_INPUT: inputs are printf formats.
check() {
  local name=$1
  printf "$2" >"$work/windows-in"
  printf "$3" >"$work/linux-in"
  local before after status
  before=$(date +%s)
  wine "$exe" <"$work/windows-in" >"$work/windows-out" 2>"$work/windows-err"
  status=$?
  after=$(date +%s)
  local second matched=
  for ((second = before; second <= after; second++)); do
    LD_PRELOAD="$frozen_clock" FROZEN_CLOCK="$second" "$linux" <"$work/linux-in" | perl -pe 's/\n/\r\n/' >"$work/expected"
    if cmp -s "$work/expected" "$work/windows-out"; then
      matched=$second
      break
    fi
  done
  if [[ -n "$matched" && $status -eq 0 && ! -s "$work/windows-err" ]]; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name (exit status $status)"
    cmp "$work/expected" "$work/windows-out" | head -3
    head -c 600 "$work/windows-out" | od -c | head -20
    failed=$((failed + 1))
  fi
}

source "$(dirname "$0")/../data/sessions.sh"
for i in "${!SESSION_NAMES[@]}"; do
  check "${SESSION_NAMES[i]}" "${SESSION_WINDOWS_INPUTS[i]}" "${SESSION_LINUX_INPUTS[i]}"
done

echo "wine: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
