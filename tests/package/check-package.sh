#!/usr/bin/env bash
# Builds the Debian package (from a group-writable copy of the checkout),
# has lintian and hardening-check judge it, and the menu entry's and the
# AppStream data's validators; installs it on this machine, plays a
# scripted session with the installed program, finds both manual pages
# with man, starts the menu entry as a desktop does and plays a game in
# it (tests/desktop/launch-from-menu.sh, whose screenshots stay in
# build-screenshots/desktop/), and removes the package again. Needs root.
#
#   bash tests/package/check-package.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=multiplication-drill

if [[ $(id -u) -ne 0 ]]; then
  echo "check-package.sh installs a package: run it as root" >&2
  exit 1
fi

source "$root/tests/steps.sh"

# The package is built from a copy of the checkout that is group-writable
# throughout and under a umask of 002, as a git archive extraction or a
# shared folder may be: what it installs must still have Debian's modes.
copy=$(mktemp -d /var/tmp/drill-package-check.XXXXXX)
trap 'rm -rf "$copy"' EXIT
# lintian and the rest keep their scratch files there too, and they go
# with it.
export TMPDIR="$copy"
(cd "$root" && git ls-files -z | tar --null -cf - -T -) |
  (cd "$copy" && umask 002 && tar -xf - --no-same-permissions)
chmod -R g+w "$copy"
deb=$(cd "$copy" && umask 002 && bash packaging/build-package.sh | tail -n 1)
if [[ ! -f "$deb" ]]; then
  echo "FAILED: building the package"
  exit 1
fi

manual_pages_lint_clean() {
  local report
  report=$(mandoc -Tlint "$root/man/$package.6" "$root/man/fr/$package.6" 2>&1) && [[ -z "$report" ]] || {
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
step "the menu entry, the AppStream data and the icons are valid" bash "$root/tests/desktop/check-files.sh" "$unpacked"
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

step "the package installs" dpkg -i "$deb"

plays_a_session() {
  local out
  out=$(printf '40\n1000\n0\n' | /usr/games/$package) || return 1
  [[ "$out" == "***************************************"* ]] &&
    [[ "$out" == *"TOTAL DES QUESTIONS: 1"* ]] &&
    [[ "$out" == *"Entrez un nombre et tapez sur RETURN pour terminer. " ]]
}
step "the installed program plays a scripted session" plays_a_session
# Under valgrind the program leaves itself unconfined, though the package
# was built without valgrind's headers.
step "the installed program plays under valgrind" bash -c \
  "printf '40\n1000\n0\n' | valgrind -q --error-exitcode=99 /usr/games/$package | grep -q 'TOTAL DES QUESTIONS: 1'"

# A software centre's search, as AppStream answers it from the installed
# data, with a cache of its own that goes with the check: the words people
# type find the game in an English, a French and a German desktop alike
# (appstreamcli speaks each desktop's language too: the component is
# looked for by its identifier and kind, not by the label before them).
found_by_keywords() {
  local cache language word found
  for language in en_GB fr_FR de_DE; do
    # A cache of its own for each language: one built for another was
    # seen to answer for the next.
    cache=$(mktemp -d)
    for word in maths math calcul école; do
      found=$(LANGUAGE=$language LC_ALL=C.UTF-8 appstreamcli search --no-cache --cachepath "$cache" "$word" 2>&1)
      grep -qF "org.multiplication_drill.tables [desktop-application]" <<<"$found" || {
        echo "    $language: '$word' does not find it; appstreamcli said:"
        sed 's/^/      /' <<<"$found" | head -n 20
        rm -rf "$cache"
        return 1
      }
    done
    rm -rf "$cache"
  done
}
step "AppStream finds it by maths, math, calcul and école, in English, French and German" found_by_keywords

finds_page() {  # finds_page EXPECTED-PATH man-options...
  local expected=$1
  shift
  [[ "$(man -w "$@" "$package")" == "$expected" ]]
}
step "man finds the English page" finds_page "/usr/share/man/man6/$package.6.gz" 6
step "man finds the French page" finds_page "/usr/share/man/fr/man6/$package.6.gz" -L fr 6
# In a UTF-8 locale, as a French reader's; with none set (a CI job's
# bare environment), man would spell the accents in ASCII.
step "the French page renders" bash -c "LC_ALL=C.UTF-8 man -L fr 6 $package 2>/dev/null | grep -q 'entraînement aux tables de multiplication'"

# It takes seconds; the limit is there so that a game that hangs fails the
# check instead of holding everything after it.
step "the menu entry starts the game in a terminal, as a desktop does" \
  timeout --kill-after=10 600 bash "$root/tests/desktop/launch-from-menu.sh" "$root/build-screenshots/desktop"

step "the package removes cleanly" dpkg --purge "$package"
step "nothing of it is left" bash -c "! test -e /usr/games/$package && ! test -e /usr/share/man/man6/$package.6.gz &&
  ! test -e /usr/share/applications/org.multiplication_drill.tables.desktop &&
  ! test -e /usr/share/icons/hicolor/48x48/apps/org.multiplication_drill.tables.png"

steps_summary package
