#!/usr/bin/env bash
# The installed program started from its Start-menu shortcut, as a child
# starts it: Wine opens a console window for it alone, which closes when the
# program ends. Real key presses (xdotool) on a display of its own:
#  - the window is named after the game;
#  - Ctrl+Z then Enter (the end of input) keeps the summary in view, under
#    the program's line asking for Entrée, until Entrée is pressed: the
#    program is still there after the end, and goes with the next Enter;
#  - the normal end (1000, then the last number) closes the window at once.
#
#   play-from-start-menu.sh SHORTCUT SCREENSHOT-FOLDER
#
# Runs in the caller's Wine prefix (WINEPREFIX and the rest exported), with
# the program installed. Screenshots (start.png, summary-held.png) stay in
# SCREENSHOT-FOLDER, to be looked at.
set -uo pipefail
shortcut=${1:?usage: play-from-start-menu.sh SHORTCUT SCREENSHOT-FOLDER}
shots=${2:?usage: play-from-start-menu.sh SHORTCUT SCREENSHOT-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
repository=$(cd "$here/../.." && pwd)
if [[ -z "${DRILL_ON_DISPLAY:-}" ]]; then
  mkdir -p "$shots"
  DRILL_ON_DISPLAY=1 exec bash "$repository/web/test/with-display.sh" bash "$0" "$shortcut" "$(cd "$shots" && pwd)"
fi
source "$repository/tests/steps.sh"
# The Wine session started without a display has ended (it ends a few
# seconds after its last program), so that the console windows open on this
# one. This one ends with the check, on its own, which keeps the registry
# as written; only what a failed step left running is stopped.
wineserver -w
trap 'timeout 30 wineserver -w || wineserver -k' EXIT

title="Tables de multiplication"
window=""
# The display is this check's own: any window with the game's name is ours.
named_window() {
  window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
  [[ -n "$window" ]]
}
gone() { ! xdotool search --name "^$title\$" >/dev/null 2>&1; }
keys() { xdotool windowfocus --sync "$window" && xdotool "$@"; }
screenshot() { import -window "$window" "$shots/$1.png"; }

starts() {
  wine start /unix "$shortcut" >/dev/null 2>&1 || return 1
  within 60 named_window && return 0
  echo "    windows on the display:"
  xwininfo -root -tree 2>&1 | grep -E '^ +0x' | sed 's/^/      /'
  return 1
}
step "the shortcut opens a console window named \"$title\"" starts
sleep 1  # the banner and the first question drawn
step "a screenshot at the start" screenshot start
# After Ctrl+Z the game has nothing more to read: only its own wait keeps
# it, and its window, there.
held() {
  keys key ctrl+z && keys key Return && sleep 2 && ! gone
}
step "Ctrl+Z then Enter: the summary stays in view, the window open" held
step "a screenshot of the summary held" screenshot summary-held
closes_on_enter() { keys key Return && within 30 gone; }
step "Enter then closes the window" closes_on_enter

step "the shortcut opens the game again" starts
normal_end() {
  keys type --delay 60 1000 && keys key Return && sleep 1 && ! gone &&
    keys type --delay 60 5 && keys key Return && within 30 gone
}
step "1000, then the last number: the window closes at once" normal_end
steps_summary "Start-menu shortcut"
