#!/usr/bin/env bash
# Builds the Debian package, has lintian judge it, installs it on this
# machine, plays a scripted session with the installed program, finds both
# manual pages with man, and removes the package again. Needs root.
#
#   bash tests/package/check-package.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-package"
package=multiplication-drill

if [[ $(id -u) -ne 0 ]]; then
  echo "check-package.sh installs a package: run it as root" >&2
  exit 1
fi

passed=0
failed=0
step() {  # step NAME COMMAND...: runs one check and counts it
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

cmake -S "$root" -B "$build" -DDRILL_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games >/dev/null &&
  cmake --build "$build" --parallel >/dev/null &&
  cpack --config "$build/CPackConfig.cmake" -B "$build" >/dev/null || {
  echo "FAILED: building the package"
  exit 1
}
deb=$(ls "$build"/${package}_*.deb)

manual_pages_lint_clean() {
  local report
  report=$(mandoc -Tlint "$root/man/$package.6" "$root/man/fr/$package.6" 2>&1) && [[ -z "$report" ]] || {
    echo "$report"
    return 1
  }
}
step "mandoc finds nothing to report in either manual page" manual_pages_lint_clean

step "lintian reports no error and no warning" lintian --fail-on error,warning "$deb"
lintian "$deb" 2>/dev/null | sed 's/^/    /'

step "the package installs" dpkg -i "$deb"

plays_a_session() {
  local out
  out=$(printf '40\n1000\n0\n' | /usr/games/$package) || return 1
  [[ "$out" == "***************************************"* ]] &&
    [[ "$out" == *"TOTAL DES QUESTIONS: 1"* ]] &&
    [[ "$out" == *"Entrez un nombre et tapez sur RETURN pour terminer. " ]]
}
step "the installed program plays a scripted session" plays_a_session

finds_page() {  # finds_page EXPECTED-PATH man-options...
  local expected=$1
  shift
  [[ "$(man -w "$@" "$package")" == "$expected" ]]
}
step "man finds the English page" finds_page "/usr/share/man/man6/$package.6.gz" 6
step "man finds the French page" finds_page "/usr/share/man/fr/man6/$package.6.gz" -L fr 6
step "the French page renders" bash -c "man -L fr 6 $package 2>/dev/null | grep -q 'exercice de tables de multiplication'"

step "the package removes cleanly" dpkg --purge "$package"
step "nothing of it is left" bash -c "! test -e /usr/games/$package && ! test -e /usr/share/man/man6/$package.6.gz"

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
