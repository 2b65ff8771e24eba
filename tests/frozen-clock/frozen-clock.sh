#!/usr/bin/env bash
# Builds the frozen clock (frozen-clock.c) into DIRECTORY, unless it is
# there already and newer than its source, and prints the library's path:
# the one way every check that freezes the clock finds it.
#
#   library=$(bash tests/frozen-clock/frozen-clock.sh DIRECTORY)
#   FROZEN_CLOCK=1767225600 LD_PRELOAD="$library" program
#
# CC chooses the C compiler (default cc), for a library of another
# architecture than this machine's.
set -euo pipefail
source=$(cd "$(dirname "$0")" && pwd)/frozen-clock.c
directory=${1:?usage: bash tests/frozen-clock/frozen-clock.sh DIRECTORY}
library="$(cd "$directory" && pwd)/libfrozen-clock.so"
if [[ ! "$library" -nt "$source" ]]; then
  "${CC:-cc}" -O2 -Wall -Wextra -Werror -shared -fPIC -o "$library.partial" "$source" -ldl
  mv "$library.partial" "$library"
fi
echo "$library"
