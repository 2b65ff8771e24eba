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
exe=${1:?usage: compare-under-wine.sh WINDOWS_EXE LINUX_BINARY}
linux=${2:?usage: compare-under-wine.sh WINDOWS_EXE LINUX_BINARY}

source "$(dirname "$0")/skip.sh"
command -v wine >/dev/null || skip "The Windows build" "wine is not installed"

work=$(mktemp -d)
# Wine keeps its server's socket in a folder of TMPDIR: in ours, removed at the end.
export TMPDIR="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
frozen_clock=$(bash "$(dirname "$0")/../frozen-clock/frozen-clock.sh" "$work") || exit 1

# The first start makes the Wine prefix; a failure here means Wine itself
# cannot run programs.
if ! wine "$exe" </dev/null >"$work/warm-up" 2>"$work/warm-up.err" || ! grep -q 'Zorvandelquistremabudine' "$work/warm-up"; then
  sed 's/^/    /' "$work/warm-up.err" | head -20 >&2
  skip "The Windows build" "wine could not start the program"
fi

source "$(dirname "$0")/../steps.sh"

# same_transcript WINDOWS_INPUT LINUX_INPUT: inputs are printf formats.
same_transcript() {
  # shellcheck disable=SC2059
  printf "$1" >"$work/windows-in"
  # shellcheck disable=SC2059
  printf "$2" >"$work/linux-in"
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
    return 0
  fi
  echo "    exit status $status"
  cmp "$work/expected" "$work/windows-out" | head -3
  head -c 600 "$work/windows-out" | od -c | head -20
  return 1
}

source "$(dirname "$0")/../sessions.sh"
for i in "${!SESSION_NAMES[@]}"; do
  step "${SESSION_NAMES[i]}" same_transcript "${SESSION_WINDOWS_INPUTS[i]}" "${SESSION_LINUX_INPUTS[i]}"
done
steps_summary wine
