#!/usr/bin/env bash
# Runs the screen reader's test (screen-reader.test.mjs) on the built site,
# on a desktop of its own (with-display.sh), holding the machine's
# screen-reader lock (orca-lock.sh).
#
# The test's desktop is also a process namespace of its own: Orca refuses
# to start while any other process of the same user is called orca (it
# asks pgrep), and a blind contributor runs the tests with their own Orca
# on. In the namespace the test's Orca sees only what the test started;
# the other Orca goes on as it was, on its own desktop, and hears nothing
# of the test's. As root the namespace is the system's; as anyone else it
# comes in a user namespace where the user stays who they are.
#
#   bash web/test/screen-reader.sh SITE-FOLDER
set -euo pipefail
site=${1:?usage: screen-reader.sh SITE-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
# The namespace's own /proc, where pgrep looks. As root it is mounted over
# the machine's in a mount namespace of its own, where /proc is made
# private first, so that the mount reaches no other namespace; / itself
# is left as it is, since in a chroot it is no mount point and cannot be
# made private. As anyone else, unshare mounts it, in the user namespace.
if [[ $(id -u) -eq 0 ]]; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  own=(--pid --fork --kill-child --mount --propagation unchanged
    sh -c 'mount --make-rprivate /proc && mount -t proc proc /proc && exec "$@"' screen-reader)
else
  own=(--user --map-current-user --pid --fork --kill-child --mount-proc)
fi
SITE=$site exec bash "$here/orca-lock.sh" unshare "${own[@]}" \
  bash "$here/with-display.sh" node --test "$here/screen-reader.test.mjs"
