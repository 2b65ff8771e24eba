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
# neither seen nor touched. Without root (or where namespaces are refused),
# the command gets a TMPDIR of its own, which the checks' programs honour,
# and only that folder is judged; what appears meanwhile in /tmp or
# /dev/shm themselves is listed as perhaps another program's, without
# failing.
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

if [[ "${DRILL_PRIVATE_SCRATCH:-}" == inside ]]; then
  unset DRILL_PRIVATE_SCRATCH
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
  export TMPDIR=/tmp
  status=0
  "$@" || status=$?
  judge "$status" "$(entries /tmp /dev/shm)"
  exit
fi

if [[ $(id -u) -eq 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
  DRILL_PRIVATE_SCRATCH=inside exec unshare --mount --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/drill-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
before=$(entries /tmp /dev/shm)
status=0
TMPDIR=$scratch "$@" || status=$?
appeared=$(comm -13 <(echo "$before") <(entries /tmp /dev/shm) | grep -vxF "$scratch" || true)
if [[ -n "$appeared" ]]; then
  echo "=== new in /tmp or /dev/shm meanwhile, this run's or another program's (run as root to tell):"
  echo "$appeared"
fi
judge "$status" "$(entries "$scratch")"
