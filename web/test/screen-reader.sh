#!/usr/bin/env bash
# Runs the screen reader's test (screen-reader.test.mjs) on the built site,
# holding the machine's screen-reader lock (orca-lock.sh), in a process
# namespace of its own (own-processes.sh: the test's Orca must start
# beside a blind contributor's own), on a desktop of its own
# (with-display.sh).
#
#   bash web/test/screen-reader.sh SITE-FOLDER
set -euo pipefail
site=${1:?usage: screen-reader.sh SITE-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
SITE=$site exec bash "$here/orca-lock.sh" bash "$here/own-processes.sh" \
  bash "$here/with-display.sh" node --test "$here/screen-reader.test.mjs"
