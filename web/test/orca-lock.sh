#!/usr/bin/env bash
# Runs a command holding this machine's screen-reader lock, so that the
# checks' own Orcas, from this checkout or another, from CI or by hand,
# take their turns: two at once, each with its browsers, would make both
# slow enough to miss what they listen for. It is a lock file (flock), so
# it goes with the command however that ends. An Orca that is not a
# check's, a blind contributor's own, takes no lock and is never waited
# for: the checks run beside it (screen-reader.sh).
#
#   bash web/test/orca-lock.sh COMMAND...
set -euo pipefail
: "${1:?usage: orca-lock.sh COMMAND...}"
# A command run with the lock held already (beside-orca.sh around
# screen-reader.sh) takes it no second time.
[[ -z "${DRILL_ORCA_LOCKED:-}" ]] || exec "$@"
folder=/run/lock
[[ -d "$folder" && -w "$folder" ]] || folder=/var/tmp
DRILL_ORCA_LOCKED=1 exec flock "$folder/multiplication-drill-orca.lock" "$@"
