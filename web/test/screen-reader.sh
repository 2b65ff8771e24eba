#!/usr/bin/env bash
# Runs the screen reader's test (screen-reader.test.mjs) on the built site,
# on a desktop of its own (with-display.sh).
#
#   bash web/test/screen-reader.sh SITE-FOLDER
set -euo pipefail
site=${1:?usage: screen-reader.sh SITE-FOLDER}
here=$(dirname "$0")
SITE=$site exec bash "$here/with-display.sh" node --test "$here/screen-reader.test.mjs"
