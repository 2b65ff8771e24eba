#!/usr/bin/env bash
# The screen reader's test (screen-reader.sh) beside an Orca that is
# already running, as on a blind contributor's machine: the user's own
# Orca if one runs, else another Orca of the same user, started first on
# a desktop of its own, which must have spoken. The test must then pass,
# and that Orca must still be running afterwards, neither stopped nor
# replaced. All of it holds the machine's screen-reader lock
# (orca-lock.sh): no other check's Orca runs meanwhile, which the other
# Orca, outside the test's namespace, would see and refuse to start beside.
#
#   bash web/test/beside-orca.sh SITE-FOLDER
set -euo pipefail
site=${1:?usage: beside-orca.sh SITE-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${DRILL_BESIDE_ORCA:-}" ]]; then
  DRILL_BESIDE_ORCA=1 exec bash "$here/orca-lock.sh" bash "$here/with-display.sh" bash "$0" "$site"
fi

check_other() {
  if kill -0 "$other" 2>/dev/null && [[ "$(ps -o comm= -p "$other")" == orca ]]; then
    echo "ok: the other Orca still runs (process $other)"
  else
    echo "FAILED: the other Orca was stopped while the test ran" >&2
    exit 1
  fi
}

# The user's own Orca, when one runs: it is left as it is.
other=$(pgrep -u "$(id -u)" -x orca | head -n 1 || true)
if [[ -n "$other" ]]; then
  echo "the user's own Orca runs (process $other)"
  bash "$here/screen-reader.sh" "$site"
  check_other
  exit
fi

# Else another Orca, on this desktop; the test's, on one of its own.
work=$(mktemp -d)
mkdir "$work/prefs"
# Its log, line by line, as the test's own Orca writes it.
printf 'from orca import debug\nif debug.debugFile:\n    debug.debugFile.reconfigure(line_buffering=True)\n' \
  >"$work/prefs/orca-customizations.py"
orca --user-prefs "$work/prefs" --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
other=$!
end() {
  local status=$?
  if kill "$other" 2>/dev/null; then
    sleep 1
    kill -9 "$other" 2>/dev/null || true
  fi
  wait "$other" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap end EXIT
for _ in $(seq 900); do
  grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log" 2>/dev/null && break
  kill -0 "$other" 2>/dev/null || {
    echo "the other Orca did not start:" >&2
    cat "$work/orca.out" >&2
    exit 1
  }
  sleep 0.1
done
grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log" || {
  echo "the other Orca never spoke" >&2
  exit 1
}
echo "another Orca runs (process $other)"

bash "$here/screen-reader.sh" "$site"
check_other
