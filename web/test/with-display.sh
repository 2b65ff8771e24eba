#!/usr/bin/env bash
# Runs a command as on a desktop of its own: an Xvfb server on a free
# display number, a session bus (without one, programs that find a display
# start a bus of their own and leave it running), and a scratch folder as
# TMPDIR. All of it ends with the command, whatever happens, and nothing
# is left in /tmp that was not there before.
#
#   bash web/test/with-display.sh COMMAND...
set -euo pipefail
: "${1:?usage: with-display.sh COMMAND...}"

work=$(mktemp -d)
mkdir "$work/tmp"
# X servers keep their sockets in /tmp/.X11-unix. When no such folder was
# there, the first of the displays that run at once makes it, and the
# last to end takes it away: a mark of this /tmp's own (by its device and
# inode, outside it) says that a display made it, under a lock. A folder
# that was there before, a machine's own X server's, stays.
locks=/run/lock
[[ -d "$locks" && -w "$locks" ]] || locks=/var/tmp
made="$locks/multiplication-drill-x11-unix.$(stat -c %d-%i /tmp).made"
sockets() {  # sockets make|end
  local lock
  exec {lock}>"$locks/multiplication-drill-x11-unix.lock"
  flock "$lock"
  if [[ $1 == make && ! -d /tmp/.X11-unix ]]; then
    mkdir -m 1777 /tmp/.X11-unix && : >"$made"
  elif [[ $1 == end && -e "$made" ]] && rmdir /tmp/.X11-unix 2>/dev/null; then
    rm -f "$made"
  fi
  exec {lock}>&-
}
sockets make
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
end() {
  kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
  sockets end
}
trap end EXIT
trap "exit 1" INT TERM

for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")" TMPDIR="$work/tmp" dbus-run-session -- "$@"
