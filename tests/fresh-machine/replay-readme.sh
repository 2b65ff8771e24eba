#!/usr/bin/env bash
# Replays the README's Play, Test and browser commands the way a newcomer
# meets them: on a fresh, minimal Debian 12 root file system
# (debootstrap --variant=minbase, as root, nothing installed but apt), in a
# clean clone of this repository's committed HEAD. The commands are read
# out of the clone's README (scripts/readme-command.sh), so what is checked
# is what a reader copies.
#
#   bash tests/fresh-machine/replay-readme.sh [SEQUENCE ...]
#
# A SEQUENCE is one command name (play, test or web from the README,
# release from HACKING.md), or several joined by commas, run one after the other in the same root and clone, as a reader
# who follows the README in that order. The default is each command alone,
# then Play followed by Test: play test web release play,test
#
# Needs root, debootstrap and git. The base root file system is built once
# and kept in $DRILL_FRESH_CACHE (default /var/cache/multiplication-drill);
# every sequence then starts from a copy of it, and the copy is removed
# afterwards. The mirror is the one this machine's own apt sources use.
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/fresh-machine/roots.sh"

# replay NAME INPUT-FILE LOG: runs the README's NAME command in the
# prepared root, as a reader would type it there, with INPUT-FILE as its
# standard input and its output in LOG (and shown); returns the command's
# status.
replay() {
  local name=$1 input=$2 log=$3 command
  command=$(bash "$repository/scripts/readme-command.sh" "$name" "$root/root/multiplication-drill") ||
    return 1
  echo "=== $name, on a fresh $suite: $command"
  local started status=0
  started=$(date +%s)
  # A clean environment, as a new root login has it.
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/multiplication-drill && $command" <"$input" 2>&1 |
    tee "$log" || status=$?
  echo
  echo "=== $name: status $status after $(($(date +%s) - started)) s"
  return "$status"
}

source "$repository/tests/steps.sh"

# A short game: a wrong answer (no question's product is 1), the stop
# answer, and the closing number.
play_session_ended_well() {  # play_session_ended_well LOG
  local closing_prompt="Entrez un nombre et tapez sur RETURN pour terminer. "
  grep -qF '**** Zorvandelquistremabudine 1.02 ****' "$1" &&
    grep -qF 'LA REPONSE EST: ' "$1" &&
    grep -qF 'TOTAL DES QUESTIONS: 1' "$1" &&
    grep -qF 'TOTAL DES REPONSES JUSTES : 0' "$1" &&
    [[ "$(tail -c ${#closing_prompt} "$1")" == "$closing_prompt" ]]
}

tests_all_passed() {  # tests_all_passed LOG
  grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$1"
}

# The release's artifacts, listed with their sums.
release_made() {  # release_made LOG
  [[ $(grep -cE '^[0-9a-f]{64}  multiplication-drill' "$1") -eq 9 ]] && grep -qF '  SHA256SUMS (' "$1"
}

site_built() {  # site_built LOG
  grep -qE '^  index\.html \([0-9]+ bytes\)$' "$1" &&
    grep -qE '^  service-worker\.js \(' "$1" &&
    node "$repository/web/program-block.mjs" "$root/root/multiplication-drill/build-web/site/index.html" >/dev/null
}

# The site built in the root, with Debian's own Node.js, is byte for byte
# the one built here from the same commit, with this machine's Node.js:
# what the build makes (icons, worker, cache name) must not depend on it.
site_same_as_here() {
  local here="$work/here"
  git clone --quiet --no-hardlinks "$repository" "$here"
  bash "$here/web/build-site.sh" >"$work/here.log" 2>&1 || {
    tail -n 20 "$work/here.log" >&2
    return 1
  }
  echo "Node.js in the root: $(chroot "$root" node --version); here: $(node --version)"
  diff -r "$root/root/multiplication-drill/build-web/site" "$here/build-web/site"
}

# The page's judges that depend most on the machine, in the root where
# the site was just built: Orca hearing it in Chromium and Firefox ESR
# (an accessibility bus, D-Bus, a display, fonts, the browsers' own
# versions) and whole games in Firefox ESR and WebKitGTK. A fresh Debian
# lacks what a long-lived CI machine has gathered; these found it before.
page_judged_in_root() {  # page_judged_in_root LOG
  # The network's own certificate authority, where this machine's Node.js
  # is told of one, for npm in the root too.
  local certificates=()
  [[ -n "${NODE_EXTRA_CA_CERTS:-}" ]] && certificates=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb "${certificates[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/multiplication-drill &&
      bash scripts/setup.sh page-tests &&
      npm ci --prefix web --no-audit --no-fund' \
    </dev/null 2>&1 | tee "$1" || return 1
  # Orca in the root takes this machine's screen-reader lock, as every
  # check's Orca does (web/test/orca-lock.sh): the root's own /run is not
  # this machine's.
  bash "$repository/web/test/orca-lock.sh" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/multiplication-drill && bash web/test/screen-reader.sh build-web/site' \
    </dev/null 2>&1 | tee -a "$1" || return 1
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/multiplication-drill &&
      SITE=build-web/site NODE_PATH=/usr/share/nodejs bash web/test/with-display.sh node --test web/test/engines.test.mjs' \
    </dev/null 2>&1 | tee -a "$1"
}

# replay_and_check SEQUENCE: the README's commands in one root, one
# after the other, as a reader who follows them in that order; each must
# pass and do its job.
replay_and_check() {
  local sequence=$1 name log
  prepare_root
  for name in ${sequence//,/ }; do
    log="$logs/${sequence//,/-then-}-$name.log"
    case "$name" in
      play)
        step "$name ($sequence): the Play command sets up, builds and plays" \
          replay play "$logs/play-input" "$log"
        step "$name ($sequence): the game went from the banner to the closing prompt" \
          play_session_ended_well "$log"
        ;;
      test)
        step "$name ($sequence): the Test command sets up, builds and passes" replay test /dev/null "$log"
        step "$name ($sequence): every test ran and passed" tests_all_passed "$log"
        ;;
      web)
        step "$name ($sequence): the browser command sets up and builds the site" replay web /dev/null "$log"
        step "$name ($sequence): the site holds the page, and the page the program" site_built "$log"
        step "$name ($sequence): the site is the one this machine builds from the same commit" \
          site_same_as_here
        step "$name ($sequence): Orca hears the page in Chromium and Firefox ESR, and the other engines play it" \
          page_judged_in_root "$log-judged"
        ;;
      release)
        step "$name ($sequence): the release command sets up and makes every artifact" \
          replay release /dev/null "$log"
        step "$name ($sequence): every artifact, with its sum" release_made "$log"
        ;;
    esac
  done
  clean_up
}

sequences=("$@")
# A comma joins the commands one root plays in turn.
# shellcheck disable=SC2054
((${#sequences[@]})) || sequences=(play test web release play,test)
for sequence in "${sequences[@]}"; do
  for name in ${sequence//,/ }; do
    case "$name" in
      play | test | web | release) ;;
      *)
        echo "unknown command name: $name (play, test, web or release)" >&2
        exit 2
        ;;
    esac
  done
done
build_base
# This run's logs, apart from those of another run of this check.
kept_as="fresh-$(IFS=_ && echo "${sequences[*]//,/-then-}")"
logs=$(run_logs "$kept_as")
trap 'clean_up; keep_logs "$kept_as" "$logs"' EXIT
printf '1\n1000\n0\n' >"$logs/play-input"
for sequence in "${sequences[@]}"; do
  replay_and_check "$sequence"
done
steps_summary "fresh machine"
