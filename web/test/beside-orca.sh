#!/usr/bin/env bash
# The screen reader's test (screen-reader.sh) beside an Orca that is
# already running, as on a blind contributor's machine. Another Orca of
# the same user is started first, on a desktop and in a process namespace
# of its own (own-processes.sh: it starts whatever other Orcas run), and
# must have spoken; so must the user's own Orca, if one runs in this
# process namespace, be left as it is. The test must then pass, and each
# of those Orcas must still be running afterwards, neither stopped nor
# replaced. All of it holds the machine's screen-reader lock
# (orca-lock.sh).
#
#   bash web/test/beside-orca.sh SITE-FOLDER
set -euo pipefail
site=${1:?usage: beside-orca.sh SITE-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${DRILL_BESIDE_ORCA:-}" ]]; then
  DRILL_BESIDE_ORCA=1 exec bash "$here/orca-lock.sh" bash "$here/with-display.sh" bash "$0" "$site"
fi

# The Orcas of this user in this process namespace: a user's own, never a
# check's (each check's runs in a namespace of its own).
namespace=$(readlink /proc/self/ns/pid)
users_orcas() {
  local pid
  for pid in $(pgrep -u "$(id -u)" -x orca || true); do
    [[ "$(readlink "/proc/$pid/ns/pid" 2>/dev/null)" == "$namespace" ]] && echo "$pid"
  done
  return 0
}
mapfile -t users < <(users_orcas)

work=$(mktemp -d)
mkdir "$work/prefs"
# Its log, line by line, as the test's own Orca writes it.
printf 'from orca import debug\nif debug.debugFile:\n    debug.debugFile.reconfigure(line_buffering=True)\n' \
  >"$work/prefs/orca-customizations.py"
bash "$here/own-processes.sh" orca --user-prefs "$work/prefs" --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
other=$!
# unshare, waiting on the namespace's first process, ignores SIGTERM: that
# process (the other Orca) is asked to end, then unshare is killed, and
# the kernel kills what is left in the namespace with it.
end() {
  local status=$? inside
  inside=$(pgrep -P "$other" | head -n 1 || true)
  [[ -z "$inside" ]] || kill "$inside" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$other" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap end EXIT
# The other Orca, in its namespace: the process named orca there.
other_runs() {
  local inside
  inside=$(pgrep -P "$other" | head -n 1) || return 1
  pgrep --ns "$inside" --nslist pid -x orca >/dev/null
}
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
own=""
((${#users[@]} == 0)) || own=" and the user's own Orca (process ${users[*]})"
echo "another Orca runs$own"

bash "$here/screen-reader.sh" "$site"

if ! other_runs; then
  echo "FAILED: the other Orca was stopped while the test ran" >&2
  exit 1
fi
for pid in "${users[@]}"; do
  [[ "$(ps -o comm= -p "$pid")" == orca ]] || {
    echo "FAILED: the user's own Orca (process $pid) was stopped while the test ran" >&2
    exit 1
  }
done
echo "ok: the other Orca still runs$own"
