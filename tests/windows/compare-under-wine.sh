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
source "$(dirname "$0")/../sessions.sh"

# The Linux program at a frozen SECOND, its line feeds made CR LF.
linux_at() {
  LD_PRELOAD="$frozen_clock" FROZEN_CLOCK="$1" "$linux" | perl -pe 's/\n/\r\n/'
}

# same_transcript WINDOWS_INPUT LINUX_INPUT: the Windows program's
# transcript is the Linux program's at one of the seconds it ran in.
same_transcript() {
  local before after second
  before=$(date +%s)
  play "$work" windows "$1" wine "$exe"
  after=$(date +%s)
  for ((second = before; second <= after; second++)); do
    play "$work" linux "$2" linux_at "$second"
    same_transcripts "$work" linux windows quiet && return 0
  done
  same_transcripts "$work" linux windows
}

for i in "${!SESSION_NAMES[@]}"; do
  step "${SESSION_NAMES[i]}" same_transcript "${SESSION_WINDOWS_INPUTS[i]}" "${SESSION_LINUX_INPUTS[i]}"
done
steps_summary wine
