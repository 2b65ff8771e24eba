#!/usr/bin/env bash
# Runs a command in a process namespace of its own, with its own /proc,
# where it sees only the processes it starts, and which ends with it.
# Orca refuses to start while any other process of the same user is
# named orca (it asks pgrep): in its own namespace, a check's Orca sees
# neither a blind contributor's own Orca nor another check's. As root the
# namespace is the system's, and the namespace's /proc is mounted over the
# machine's in a mount namespace of its own, where /proc is made private
# first, so that the mount reaches no other namespace (/ itself is left as
# it is: in a chroot it is no mount point and cannot be made private). As
# anyone else it comes in a user namespace, where the user stays who they
# are, and unshare mounts /proc.
#
#   bash web/test/own-processes.sh COMMAND...
set -euo pipefail
: "${1:?usage: own-processes.sh COMMAND...}"
if [[ $(id -u) -eq 0 ]]; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  exec unshare --pid --fork --kill-child --mount --propagation unchanged \
    sh -c 'mount --make-rprivate /proc && mount -t proc proc /proc && exec "$@"' own-processes "$@"
fi
exec unshare --user --map-current-user --pid --fork --kill-child --mount-proc "$@"
