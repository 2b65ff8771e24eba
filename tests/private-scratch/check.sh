#!/usr/bin/env bash
# scripts/private-scratch.sh, which the CI run goes through: it fails on
# what its command leaves in /tmp or /dev/shm, and never on a file another
# program writes there meanwhile.
#
#   bash tests/private-scratch/check.sh
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/steps.sh"

# The script, in a folder any user can read (the repository may sit in
# /root), for the run as an ordinary user.
copy=$(mktemp -d)
neighbour=""
trap 'rm -rf "$copy"; [[ -z "$neighbour" ]] || kill "$neighbour" 2>/dev/null || true' EXIT
chmod 755 "$copy"
cp "$repository/scripts/private-scratch.sh" "$copy/"
out="$copy/out"

# run WANTED-STATUS COMMAND...: the script around COMMAND, run by the
# user that $as names (empty: this one), ends with WANTED-STATUS; its
# output is kept in $out.
as=()
run() {
  local wanted=$1 status=0
  shift
  "${as[@]}" bash "$copy/private-scratch.sh" "$@" >"$out" 2>&1 || status=$?
  [[ $status -eq $wanted ]] || {
    echo "    status $status, not $wanted; output:"
    sed 's/^/    /' "$out"
    return 1
  }
}
said() { grep -qxF "$1" "$out"; }
unnamed() { ! grep -qF "$1" "$out"; }
absent() { [[ ! -e "$1" ]]; }

# Another program writing into the machine's /tmp while a run goes on; it
# names each file it makes in a list of its own, and only those go.
made="$copy/neighbour-made"
neighbour_writes() {
  (while :; do
    mktemp /tmp/neighbour.XXXXXX >>"$made"
    sleep 0.1
  done) &
  neighbour=$!
}
neighbour_stops() {
  kill "$neighbour"
  wait "$neighbour" 2>/dev/null || true
  neighbour=""
  [[ ! -f "$made" ]] || xargs -r rm -f <"$made"
  rm -f "$made"
}

tidy='f=$(mktemp); echo x >/dev/shm/tidy.$$; sleep 1; rm "$f" /dev/shm/tidy.$$'
step "a command's status is kept" run 3 bash -c 'exit 3'
step "a command that leaves its scratch folders as it found them passes" run 0 bash -c "$tidy"

if [[ $(id -u) -eq 0 ]] && unshare --mount true 2>/dev/null; then
  neighbour_writes
  step "as root, another program's files in /tmp meanwhile are not counted" run 0 bash -c "$tidy"
  step "... nor even named" unnamed /tmp/neighbour.
  neighbour_stops
  step "as root, a file left in /tmp fails the run" run 1 bash -c 'touch /tmp/left-behind'
  step "... and is named" said /tmp/left-behind
  step "a file left in /dev/shm fails the run" run 1 bash -c 'mkdir /dev/shm/left-behind'
  step "... and is named" said /dev/shm/left-behind
  step "a failing command that leaves a file keeps its own status" run 4 bash -c 'touch /tmp/left-behind; exit 4'
  step "the machine's own /tmp holds none of it" absent /tmp/left-behind
  step "... nor its /dev/shm" absent /dev/shm/left-behind

  # Told it is in a namespace of its own when it is in the caller's: it
  # mounts nothing, says so, and stops with status 2.
  marker=$(mktemp /tmp/drill-still-there.XXXXXX)
  wrongly_inside() {
    DRILL_PRIVATE_SCRATCH="inside:$(readlink /proc/self/ns/mnt)" run 2 bash -c 'true' &&
      said "private-scratch.sh: not in a mount namespace of its own: /tmp and /dev/shm are left as they are" &&
      [[ -e "$marker" ]]
  }
  step "in the caller's own namespace it covers nothing, and stops with status 2" wrongly_inside
  rm -f "$marker"

  # A checkout under /tmp, with ../shared beside it: both stay in view,
  # and are not judged as left behind.
  checkout=$(mktemp -d /tmp/drill-checkout.XXXXXX)
  mkdir "$checkout/main" "$checkout/shared"
  touch "$checkout/shared/spec"
  from_tmp() {
    (cd "$checkout/main" && "${as[@]}" bash "$copy/private-scratch.sh" bash -c \
      'test -e ../shared/spec && touch made-here && test -e "$PWD/made-here"') >"$out" 2>&1 &&
      [[ -e "$checkout/main/made-here" ]] || {
      sed 's/^/    /' "$out"
      return 1
    }
  }
  step "a checkout under /tmp and ../shared beside it stay in view, and are not counted" from_tmp
  rm -rf "$checkout"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  echo "(not root: the namespace's cases are left to a run as root)"
fi

# As an ordinary user: a TMPDIR of its own is judged, /tmp only listed.
neighbour_writes
step "as a user, another program's files in /tmp meanwhile do not fail the run" \
  run 0 bash -c "$tidy"
step "... and are listed as perhaps another's" grep -q "^/tmp/neighbour\\." "$out"
neighbour_stops
step "as a user, a file left in the run's TMPDIR fails the run" \
  run 1 bash -c 'mktemp >/dev/null'
step "... and is named" grep -qE '/drill-scratch\.[^/]+/tmp\.' "$out"

steps_summary "private scratch folders"
