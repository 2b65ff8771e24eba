#!/usr/bin/env bash
# The files and folders that README.md and HACKING.md name in their
# commands and code spans exist: in the repository, or, for what a build
# makes (build*/...), in that build folder when it has been built here.
# A path that moved without the documents following fails here.
#
#   bash tests/documents/check-paths.sh
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repository"
source tests/steps.sh

# What the documents' own commands make as they run, so absent until a
# reader runs them: the fuzzing corpus folder (mkdir -p) and CMake's list
# of what it installed.
made_by_commands=(build-sanitize/fuzz-corpus build/install_manifest.txt)

# Path-like words of the code spans and of the indented lines.
named_paths() {
  grep -oE '`[^`]+`|^    .*' "$1" | tr -d '`' | tr -s ' \t' '\n' |
    grep -E '^(\./)?[A-Za-z0-9._-]+(/[A-Za-z0-9._-]*)+$' | sort -u
}

in_repository() {
  local path=${1%/}
  git ls-files --error-unmatch -- "$path" >/dev/null 2>&1 ||
    [[ -n "$(git ls-files -- "$path/" | head -n 1)" ]]
}

unbuilt=()
for document in README.md HACKING.md; do
  while read -r path; do
    path=${path#./}
    case "$path" in
      *NAME*) ;;                 # a placeholder the reader fills in
      multiplication-drill*) ;;  # a release artifact, as downloaded
      build*/*)
        folder=${path%%/*}
        if [[ " ${made_by_commands[*]} " == *" ${path%/} "* ]]; then
          :
        elif [[ -d "$folder" ]]; then
          step "$document: $path is made by its build" test -e "$path"
        else
          unbuilt+=("$path")
        fi
        ;;
      *) step "$document: $path is in the repository" in_repository "$path" ;;
    esac
  done < <(named_paths "$document")
done
((${#unbuilt[@]} == 0)) || echo "not built here, so not checked: ${unbuilt[*]}"
steps_summary "paths the documents name"
