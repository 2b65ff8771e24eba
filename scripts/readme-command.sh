#!/usr/bin/env bash
# Prints one of the commands the documents give a reader: the indented
# line after its "<!-- fresh-machine: NAME -->" marker, in README.md or,
# for a developer's command, HACKING.md. CI and the fresh-machine replay
# run the commands from there, so they cannot drift from what a reader
# copies.
#
#   bash scripts/readme-command.sh NAME [FOLDER]     FOLDER: a checkout (default: this one)
set -euo pipefail
name=${1:?usage: bash scripts/readme-command.sh NAME [FOLDER]}
folder=${2:-$(dirname "$0")/..}
for document in "$folder/README.md" "$folder/HACKING.md"; do
  command=$(awk -v marker="<!-- fresh-machine: $name -->" '
    found && /^    [^ ]/ { sub(/^    /, ""); print; exit }
    $0 == marker { found = 1 }' "$document")
  if [[ -n "$command" ]]; then
    echo "$command"
    exit 0
  fi
done
echo "Neither README.md nor HACKING.md in $folder has a command after <!-- fresh-machine: $name -->" >&2
exit 1
