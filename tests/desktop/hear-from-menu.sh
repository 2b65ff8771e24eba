#!/usr/bin/env bash
# Runs hear-from-menu.py (the game from the menu, as Orca says it) holding
# the machine's screen-reader lock, in a process namespace of its own, on
# a desktop of its own (web/test/: orca-lock.sh, own-processes.sh,
# with-display.sh).
#
#   bash tests/desktop/hear-from-menu.sh [--program PATH] [STARTS] [TERMINAL...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
web_test=$here/../../web/test
exec bash "$web_test/orca-lock.sh" bash "$web_test/own-processes.sh" \
  bash "$web_test/with-display.sh" /usr/bin/python3 "$here/hear-from-menu.py" "$@"
