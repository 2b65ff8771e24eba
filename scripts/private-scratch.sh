#!/usr/bin/env bash
# Runs a command with scratch folders of its own, and fails when the
# command leaves anything in them. What it reports is then always the
# command's own leftover, never another program's file that appeared in
# /tmp meanwhile (a browser open on the same machine, say).
#
#   bash scripts/private-scratch.sh COMMAND [ARG...]
#
# As root, the command runs in a mount namespace of its own, with fresh,
# empty /tmp and /dev/shm that go away with it: the machine's own are
# neither seen nor touched. A checkout under /tmp stays in view there:
# the folders of /tmp that hold the current folder and ../shared beside it
# are brought into the fresh /tmp, and are not judged. The fresh folders
# are mounted only once the namespace is proven new (its identity differs
# from the caller's); otherwise the script stops, saying so, with status
# 2. Without root (or where namespaces are refused), the command gets a
# TMPDIR of its own, which the checks' programs honour, and only that
# folder is judged; what appears meanwhile in /tmp or /dev/shm themselves
# is listed as perhaps another program's, without failing.
#
# The command finds DRILL_PRIVATE_SCRATCH=ready in its environment: a
# script that must run this way (.ci/run) comes in through this one unless
# it finds it. Called again from inside, this script sets up scratch
# folders anew, within the command's.
#
# The status is the command's; 1 when it passed but left something.
set -euo pipefail
(($#)) || {
  echo "usage: bash scripts/private-scratch.sh COMMAND [ARG...]" >&2
  exit 2
}

# entries FOLDER...: what lies directly in each FOLDER, one path a line.
entries() {
  find "$@" -mindepth 1 -maxdepth 1 2>/dev/null | sort
}

# judge STATUS LEFT: prints LEFT (if any) and turns a passing STATUS into
# a failure when something was left.
judge() {
  local status=$1 left=$2
  if [[ -n "$left" ]]; then
    echo "=== left behind in the scratch folders:"
    echo "$left"
    ((status)) || status=1
  fi
  return "$status"
}

# In the new namespace (DRILL_PRIVATE_SCRATCH holds the caller's
# namespace): fresh /tmp and /dev/shm, with the folders of the old /tmp
# that hold the checkout brought back in.
if [[ "${DRILL_PRIVATE_SCRATCH:-}" == inside:* ]]; then
  callers=${DRILL_PRIVATE_SCRATCH#inside:}
  unset DRILL_PRIVATE_SCRATCH
  if [[ "$(readlink /proc/self/ns/mnt)" == "$callers" || -z "$callers" ]]; then
    echo "private-scratch.sh: not in a mount namespace of its own: /tmp and /dev/shm are left as they are" >&2
    exit 2
  fi
  # The entries of /tmp that hold this folder and ../shared, if they are
  # under /tmp.
  kept=()
  for path in "$PWD" "$PWD/../shared"; do
    [[ -e "$path" ]] || continue
    path=$(cd "$path" && pwd -P)
    if [[ "$path" == /tmp/* ]]; then
      entry=${path#/tmp/}
      kept+=("${entry%%/*}")
    fi
  done
  # Recursive binds: the checkout may itself be a mount there (this script
  # run inside another run of it).
  if ((${#kept[@]})); then
    old=$(mktemp -d /run/drill-old-tmp.XXXXXX)
    mount --rbind /tmp "$old"
  fi
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
  for entry in "${kept[@]}"; do
    [[ -e "/tmp/$entry" ]] && continue
    mkdir "/tmp/$entry"
    mount --rbind "$old/$entry" "/tmp/$entry"
  done
  if ((${#kept[@]})); then
    umount --recursive "$old" && rmdir "$old"
    cd "$PWD" # the same path, now through the fresh /tmp
  fi
  export TMPDIR=/tmp DRILL_PRIVATE_SCRATCH=ready
  status=0
  "$@" || status=$?
  judge "$status" "$(entries /tmp /dev/shm | grep -vxF -f <(printf '/tmp/%s\n' "${kept[@]}") || true)"
  exit
fi

if [[ $(id -u) -eq 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
  DRILL_PRIVATE_SCRATCH="inside:$(readlink /proc/self/ns/mnt)" exec unshare --mount --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/drill-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
before=$(entries /tmp /dev/shm)
status=0
DRILL_PRIVATE_SCRATCH=ready TMPDIR=$scratch "$@" || status=$?
appeared=$(comm -13 <(echo "$before") <(entries /tmp /dev/shm) | grep -vxF "$scratch" || true)
if [[ -n "$appeared" ]]; then
  echo "=== new in /tmp or /dev/shm meanwhile, this run's or another program's (run as root to tell):"
  echo "$appeared"
fi
judge "$status" "$(entries "$scratch")"
