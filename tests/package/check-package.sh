#!/usr/bin/env bash
# shellcheck disable=SC2154 # work and root are set by roots.sh's prepare_root
# Builds the Debian package (from a group-writable copy of the checkout),
# has lintian and hardening-check judge it, and the menu entry's and the
# AppStream data's validators. Then, in a throwaway root (a copy of the
# fresh minimal Debian 12 root of tests/fresh-machine/roots.sh, given the
# desktop's programs first), never on this machine: installs it, plays a
# scripted session with the installed program, finds both manual pages
# with man, has AppStream find it, starts the menu entry as a desktop does
# and plays a game in it (tests/desktop/launch-from-menu.sh, whose
# screenshots are brought back to build-screenshots/desktop/), has Orca
# hear the game from the menu in three terminals
# (tests/desktop/hear-from-menu.py), and removes
# the package again. This machine's own copy of the game, if it has one,
# is left as it is. Needs root, debootstrap and git.
#
#   bash tests/package/check-package.sh
set -uo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
package=multiplication-drill

source "$repository/tests/fresh-machine/roots.sh"
source "$repository/tests/steps.sh"

# The package is built from a copy of the checkout that is group-writable
# throughout and under a umask of 002, as a git archive extraction or a
# shared folder may be: what it installs must still have Debian's modes.
copy=$(mktemp -d /var/tmp/drill-package-check.XXXXXX)
trap 'clean_up; rm -rf "$copy"' EXIT
# lintian and the rest keep their scratch files there too, and they go
# with it.
export TMPDIR="$copy"
(cd "$repository" && git ls-files -z | tar --null -cf - -T -) |
  (cd "$copy" && umask 002 && tar -xf - --no-same-permissions)
chmod -R g+w "$copy"
deb=$(cd "$copy" && umask 002 && bash packaging/build-package.sh | tail -n 1)
if [[ ! -f "$deb" ]]; then
  echo "FAILED: building the package"
  exit 1
fi

manual_pages_lint_clean() {
  local report
  report=$(mandoc -Tlint "$repository/man/$package.6" "$repository/man/fr/$package.6" 2>&1) && [[ -z "$report" ]] || {
    echo "$report"
    return 1
  }
}
step "mandoc finds nothing to report in either manual page" manual_pages_lint_clean

step "lintian --pedantic reports no error and no warning" lintian --pedantic --fail-on error,warning "$deb"
lintian --pedantic --display-info "$deb" 2>/dev/null | sed 's/^/    /'

# What the package installs for the desktop, judged by the validators
# software centres and menus go by.
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
step "the menu entry, the AppStream data and the icons are valid" bash "$repository/tests/desktop/check-files.sh" "$unpacked"
rm -rf "$unpacked"

# The packaged binary, hardened as Debian's own. Two checks are skipped:
#  - fortified calls: every copy and read in the program goes into a buffer
#    whose size the compiler cannot know, so there is honestly nothing for
#    _FORTIFY_SOURCE to protect (hardening-check lists memcpy, memmove,
#    poll and read as unprotected);
#  - control-flow protection (CET): the program's own code is built with
#    -fcf-protection, but the linker marks the binary only when every
#    object has the marker, and the C library's start files (Scrt1.o,
#    crti.o) in Debian 12 have none; an empty C program lacks it too.
hardened() {
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked" &&
    hardening-check --nofortify --nocfprotection "$unpacked/usr/games/$package"
  local status=$?
  rm -rf "$unpacked"
  return $status
}
step "hardening-check finds every protection" hardened

# The throwaway root: what a desktop has (a terminal of each kind the
# check starts, GLib's launcher, an X server, key presses, a French
# keyboard, screenshots), man and AppStream, and valgrind. The package is
# installed after them, so that its own install is what is judged.
build_base
prepare_root
# The check's own scripts, as they stand in this checkout.
(cd "$repository" && git ls-files -z | tar --null -cf - -T -) | (cd "$root/root/multiplication-drill" && tar -xf -)
cp "$deb" "$root/root/"
logs="$copy/logs"
mkdir -p "$logs"
in_root() {  # in_root COMMAND: COMMAND in the root, as root, with a new login's clean environment
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LC_ALL=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$*"
}
desktop=(valgrind man-db appstream xterm lxterminal libglib2.0-bin xvfb xdotool x11-utils x11-xkb-utils
  imagemagick fonts-dejavu-core dbus-daemon dbus-bin procps
  orca at-spi2-core xfce4-terminal gnome-terminal openbox python3-gi gir1.2-gtk-3.0)
passes "the root gets a desktop's programs" logged root-setup in_root \
  "apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends ${desktop[*]}" || {
  steps_summary package
  exit 1
}

step "the package installs" in_root dpkg -i "/root/$(basename "$deb")"

plays_a_session() {
  local out
  out=$(in_root "printf '40\\n1000\\n0\\n' | /usr/games/$package") || return 1
  [[ "$out" == "***************************************"* ]] &&
    [[ "$out" == *"TOTAL DES QUESTIONS: 1"* ]] &&
    [[ "$out" == *"Entrez un nombre et tapez sur RETURN pour terminer. " ]]
}
step "the installed program plays a scripted session" plays_a_session
# Under valgrind the program leaves itself unconfined, though the package
# was built without valgrind's headers.
step "the installed program plays under valgrind" in_root \
  "printf '40\\n1000\\n0\\n' | valgrind -q --error-exitcode=99 /usr/games/$package | grep -q 'TOTAL DES QUESTIONS: 1'"

# A software centre's search, as AppStream answers it from the installed
# data, with a cache of its own that goes with the check: each word of
# packaging/desktop/keywords.txt finds the game in an English, a French
# and a German desktop alike (appstreamcli speaks each desktop's language
# too: the component is looked for by its identifier and kind, not by the
# label before them).
found_by_keywords() {
  local language word found keywords
  mapfile -t keywords <"$repository/packaging/desktop/keywords.txt"
  ((${#keywords[@]})) || return 1
  for language in en_GB fr_FR de_DE; do
    for word in "${keywords[@]}"; do
      # A cache of its own for each search: one built for another
      # language was seen to answer for the next.
      found=$(in_root "cache=\$(mktemp -d) && LANGUAGE=$language appstreamcli search --no-cache --cachepath \$cache '$word' 2>&1; rm -rf \$cache")
      grep -qF "org.multiplication_drill.tables [desktop-application]" <<<"$found" || {
        echo "    $language: '$word' does not find it; appstreamcli said:"
        sed 's/^/      /' <<<"$found" | head -n 20
        return 1
      }
    done
  done
}
step "AppStream finds it by each of its keywords, in English, French and German" found_by_keywords

finds_page() {  # finds_page EXPECTED-PATH man-options...
  local expected=$1
  shift
  [[ "$(in_root man -w "$@" "$package")" == "$expected" ]]
}
step "man finds the English page" finds_page "/usr/share/man/man6/$package.6.gz" 6
step "man finds the French page" finds_page "/usr/share/man/fr/man6/$package.6.gz" -L fr 6
# In a UTF-8 locale, as a French reader's; with none set (a CI job's
# bare environment), man would spell the accents in ASCII.
step "the French page renders" in_root "man -L fr 6 $package 2>/dev/null | grep -q 'entraînement aux tables de multiplication'"

# It takes seconds; the limit is there so that a game that hangs fails the
# check instead of holding everything after it.
launched_from_menu() {
  local status=0
  in_root "timeout --kill-after=10 600 bash /root/multiplication-drill/tests/desktop/launch-from-menu.sh /root/screenshots" ||
    status=$?
  rm -rf "$repository/build-screenshots/desktop"
  mkdir -p "$repository/build-screenshots"
  cp -r "$root/root/screenshots" "$repository/build-screenshots/desktop" 2>/dev/null || true
  return "$status"
}
step "the menu entry starts the game in a terminal, as a desktop does" launched_from_menu

# Orca in the root takes this machine's screen-reader lock, as every
# check's Orca does (web/test/orca-lock.sh): the root's own /run is not
# this machine's.
heard_from_menu() {
  bash "$repository/web/test/orca-lock.sh" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LC_ALL=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    timeout --kill-after=10 1500 bash /root/multiplication-drill/tests/desktop/hear-from-menu.sh 10
}
step "Orca hears the game from the menu, in lxterminal, xfce4-terminal and gnome-terminal" heard_from_menu

step "the package removes cleanly" in_root dpkg --purge "$package"
step "nothing of it is left" in_root "! test -e /usr/games/$package && ! test -e /usr/share/man/man6/$package.6.gz &&
  ! test -e /usr/share/applications/org.multiplication_drill.tables.desktop &&
  ! test -e /usr/share/icons/hicolor/48x48/apps/org.multiplication_drill.tables.png"

clean_up
steps_summary package
