#!/usr/bin/env bash
# The installed menu entry, started the way a desktop starts it, on a
# display of its own (web/test/with-display.sh), with real key presses
# (xdotool):
#  - gio launch on the .desktop file (GLib's launcher, which GNOME's and
#    Xfce's menus use), with Terminal=true opening a terminal: xterm, the
#    one this check reads, whatever others the machine has. The terminal's
#    text is read back from its log (xterm's logging resource).
#    1. A short game: a right answer, a wrong one, 1000, a last number; the
#       window is named after the game, and closes when the game ends.
#    2. On a French keyboard (the X keyboard set to fr), the digit row
#       pressed without Shift: & é, a word, which ends the game early. The
#       summary stays on screen under the program's line asking for
#       Entrée, and the window stays open until Entrée is pressed.
#    3. Ctrl+D at a question: the same.
#  - the same entry as a Raspberry Pi's menu (LXDE's) starts it, in
#    lxterminal: named after the game, Ctrl+D keeps the window until
#    Entrée, and the normal end closes it.
#
#   bash tests/desktop/launch-from-menu.sh SCREENSHOT-FOLDER
#
# Needs the package installed. Screenshots of each step (start.png,
# end.png, azerty-typed.png, azerty-early-end.png, azerty-closed.png,
# end-of-input.png, lxterminal-start.png, lxterminal-early-end.png) stay
# in SCREENSHOT-FOLDER, to be looked at.
#
# Each wait ends as soon as what it waits for is there; its limit is only
# there for a machine too busy to draw a window in time, and is generous.
# When the terminal or the game never shows, the check says what it
# found and stops: nothing after it could pass, and a screenshot of no
# window would wait for a click for ever.
set -uo pipefail
shots=${1:?usage: launch-from-menu.sh SCREENSHOT-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
repository=$(cd "$here/../.." && pwd)
if [[ -z "${DRILL_ON_DISPLAY:-}" ]]; then
  mkdir -p "$shots"
  DRILL_ON_DISPLAY=1 exec bash "$repository/web/test/with-display.sh" bash "$0" "$(cd "$shots" && pwd)"
fi
source "$repository/tests/steps.sh"
entry=/usr/share/applications/org.multiplication_drill.tables.desktop

work=$(mktemp -d)
# What the launch starts carries this in its environment: at the end, the
# check stops those processes and nothing else (a game a user of this
# machine is playing in an xterm of their own goes on).
marker="DRILL_MENU_CHECK=$work"
stop_what_it_started() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    grep -qzx -- "$marker" "$environ" 2>/dev/null && kill "$pid" 2>/dev/null
  done
  return 0
}
trap 'stop_what_it_started; rm -rf "$work"' EXIT
# Each game's terminal logs what it shows, in a file of its own; its font
# is one every machine has.
log=""
games=0
new_log() {
  games=$((games + 1))
  log="$work/terminal-$games.log"
  cat >"$work/resources" <<EOF
XTerm*logging: true
XTerm*logFile: $log
XTerm*faceName: DejaVu Sans Mono
XTerm*faceSize: 13
XTerm*geometry: 80x28
EOF
}
export XENVIRONMENT="$work/resources"
# A French child's session speaks UTF-8, and so do the terminals.
export LANG=C.UTF-8

# GLib's launcher takes the first terminal it finds on the PATH, from a
# list of its own (gnome-terminal before xterm): the launch is given a
# PATH with xterm as its only terminal, the one this check reads,
# whatever else the machine has installed; and env, which the entry's
# command starts with.
mkdir "$work/terminal"
ln -s "$(command -v xterm)" "$work/terminal/xterm"
ln -s "$(command -v env)" "$work/terminal/env"
launches() {
  new_log
  env "$marker" PATH="$work/terminal" "$(command -v gio)" launch "$entry" >"$work/gio.log" 2>&1
}
# The last lines of the terminal's log, indented, when a step fails.
log_tail() {
  if [[ -n "$log" && -f "$log" ]]; then
    tr -d '\r' <"$log" | tail -n 8 | sed 's/^/      /'
  else
    echo "      (none: the terminal never wrote it)"
  fi
}
# What there is to see when the terminal or the game does not show: what
# gio and the terminal said (the terminal inherits gio's output), the
# programs the launch started, the windows on the display and the end of
# the terminal's log.
report() {
  echo "    gio and the terminal said:"
  sed 's/^/      /' "$work/gio.log"
  echo "    running:"
  ps -o pid,ppid,etimes,stat,args -C xterm,lxterminal,gio-launch-desktop,multiplication-drill | sed 's/^/      /'
  echo "    windows:"
  xwininfo -root -tree 2>&1 | grep -E '^ +0x' | sed 's/^/    /'
  echo "    the terminal's log:"
  log_tail
}
# required NAME COMMAND...: a step that the rest cannot do without.
required() {
  passes "$@" || {
    report
    steps_summary "menu entry"
    exit 1
  }
}

required "gio launch starts the menu entry" launches

# window: the terminal's window, once it is there; terminal: its class.
window=""
terminal=xterm
visible_window() {
  window=$(xdotool search --onlyvisible --class "$terminal" 2>/dev/null | head -n 1)
  [[ -n "$window" ]]
}
gone() {
  ! xdotool search --onlyvisible --class "$terminal" >/dev/null 2>&1
}
required "a terminal window opens" within 60 visible_window
# The program names its window; the terminal shows the name as its title.
named() {
  [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "Tables de multiplication" ]]
}
is_named() {
  within 30 named || {
    echo "    the window's title: $(xdotool getwindowname "$window" 2>&1)"
    return 1
  }
}
# shows TEXT: the terminal has shown TEXT (waits up to 30 s).
shown() {
  grep -qF -- "$1" "$log" 2>/dev/null
}
shows() {
  within 30 shown "$1" && return 0
  echo "    the terminal shows:"
  log_tail
  return 1
}
# The question the terminal shows last, and its product.
last_product() {
  tr -d '\r' <"$log" | grep -oE '[0-9]+ x [0-9]+ = \? ' | tail -n 1 | awk '{ print $1 * $3 }'
}
# answer TEXT: types TEXT and Enter into the terminal, as keys.
answer() {
  xdotool windowfocus --sync "$window" && xdotool type --delay 40 "$1" && xdotool key Return
}
screenshot() {  # screenshot NAME
  import -window "$window" "$shots/$1.png"
}

required "the banner and a first question show" shows ' = ? '
step "the window is named \"Tables de multiplication\"" is_named
step "a screenshot at the start" screenshot start
questions_before=$(tr -d '\r' <"$log" | grep -cE ' = \? ')
right_then_wrong() {
  local product
  product=$(last_product)
  answer "$product" && shows "C'est juste." || return 1
  # No question's product is 1.
  answer 1 && shows 'LA REPONSE EST: '
}
step "a right answer, then a wrong one" right_then_wrong
stops() {
  answer 1000 && shows 'Entrez un nombre et tapez sur RETURN pour terminer.'
}
step "1000 ends the game with its summary" stops
sleep 0.3
step "a screenshot at the end" screenshot end
summary_is_right() {
  local text
  text=$(tr -d '\r' <"$log")
  [[ "$text" == *"TOTAL DES QUESTIONS: 2"* && "$text" == *"TOTAL DES REPONSES JUSTES : 1"* &&
    "$text" == *"POURCENTAGE DE REUSSITE: 50%"* && $questions_before -ge 1 ]]
}
step "the summary counts two questions, one right, 50 %" summary_is_right
closes() {
  answer 7 && within 30 gone
}
step "the last number closes the window" closes
echo "    the terminal showed:"
tr -d '\r' <"$log" | sed 's/^/      /'

# An early end: the game has nothing more to read, and only its own wait
# keeps the window, with the summary in it, until Entrée.
held() {
  shows "Tapez sur ENTREE pour fermer la fenetre. " && shown 'TOTAL DES QUESTIONS: ' && sleep 1 && ! gone
}
closes_on_enter() {
  xdotool windowfocus --sync "$window" && xdotool key Return && within 30 gone
}

# The French layout, as a French desktop sets it (the display is the
# check's own).
french_keyboard() {
  setxkbmap fr && xkbcomp -w0 "$DISPLAY" - 2>/dev/null | grep -A2 'key <AE01>' | grep -q ampersand
}
required "the X keyboard is set to French" french_keyboard
required "the menu entry starts a second game" launches
required "a terminal window opens" within 60 visible_window
required "the first question shows" shows ' = ? '
# The first two keys of the digit row, without Shift: & and é.
azerty_word() {
  xdotool windowfocus --sync "$window" && xdotool key --delay 80 ampersand eacute && sleep 0.5 &&
    screenshot azerty-typed
}
step "& and é typed on the digit row, without Shift" azerty_word
azerty_ends_early() {
  xdotool key Return && held && shown '? &é'
}
step "Entrée: the word ends the game, the summary stays under the closing line" azerty_ends_early
step "a screenshot of the early end" screenshot azerty-early-end
step "Entrée closes the window" closes_on_enter
closed_screenshot() { import -window root "$shots/azerty-closed.png"; }
step "a screenshot of the screen once the window has closed" closed_screenshot
echo "    the terminal showed:"
tr -d '\r' <"$log" | sed 's/^/      /'

required "the menu entry starts a third game" launches
required "a terminal window opens" within 60 visible_window
required "the first question shows" shows ' = ? '
end_of_input() {
  xdotool windowfocus --sync "$window" && xdotool key ctrl+d && held
}
step "Ctrl+D ends the game, the summary stays under the closing line" end_of_input
step "a screenshot of the end of input" screenshot end-of-input
step "Entrée closes the window" closes_on_enter

# The Raspberry Pi's menu (LXDE's, through libfm) runs the entry's Exec in
# lxterminal, with -e. lxterminal keeps no log: the screenshots show its
# text, and the window's life shows the wait.
terminal=lxterminal
command=$(sed -n 's/^Exec=//p' "$entry")
lxterminal_launches() {
  env "$marker" lxterminal --no-remote --geometry=80x28 -e "$command" >"$work/lxterminal.log" 2>&1 &
}
required "lxterminal starts the menu entry's command" lxterminal_launches
required "an lxterminal window opens" within 60 visible_window
sleep 2 # the banner and the first question drawn
step "the window is named \"Tables de multiplication\"" is_named
step "a screenshot at the start" screenshot lxterminal-start
lxterminal_held() {
  xdotool windowfocus --sync "$window" && xdotool key ctrl+d && sleep 2 && ! gone
}
step "Ctrl+D ends the game, the window stays open" lxterminal_held
step "a screenshot of the early end" screenshot lxterminal-early-end
step "Entrée closes the window" closes_on_enter
required "lxterminal starts the game again" lxterminal_launches
required "an lxterminal window opens" within 60 visible_window
sleep 2
lxterminal_normal_end() {
  answer 1000 && sleep 1 && ! gone && closes
}
step "1000, then the last number: the window closes at once" lxterminal_normal_end
steps_summary "menu entry"

