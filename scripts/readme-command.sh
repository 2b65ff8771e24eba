#!/usr/bin/env bash
# Prints one of the README's commands: the indented line after its
# "<!-- fresh-machine: NAME -->" marker. CI and the fresh-machine replay
# run the commands from there, so they cannot drift from what a reader
# copies.
#
#   bash scripts/readme-command.sh NAME [README]
set -euo pipefail
name=${1:?usage: bash scripts/readme-command.sh NAME [README]}
readme=${2:-$(dirname "$0")/../README.md}
command=$(awk -v marker="<!-- fresh-machine: $name -->" '
  found && /^    [^ ]/ { sub(/^    /, ""); print; exit }
  $0 == marker { found = 1 }' "$readme")
if [[ -z "$command" ]]; then
  echo "$readme has no command after <!-- fresh-machine: $name -->" >&2
  exit 1
fi
echo "$command"
