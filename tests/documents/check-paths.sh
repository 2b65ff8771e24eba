#!/usr/bin/env bash
# The files and folders that the README, HACKING.md and the folders'
# READMEs name in their commands and code spans exist: in the repository
# (a folder's README may name them from its folder), or, for what a build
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

known_to_git() {
  git ls-files --error-unmatch -- "$1" >/dev/null 2>&1 || [[ -n "$(git ls-files -- "$1/" | head -n 1)" ]]
}
in_repository() {  # in_repository PATH DOCUMENT
  local path=${1%/} folder
  folder=$(dirname "$2")
  known_to_git "$path" || { [[ "$folder" != . ]] && known_to_git "$folder/$path"; }
}

unbuilt=()
for document in README.md HACKING.md bench/README.md web/README.md web/measure/README.md; do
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
      *) step "$document: $path is in the repository" in_repository "$path" "$document" ;;
    esac
  done < <(named_paths "$document")
done
((${#unbuilt[@]} == 0)) || echo "not built here, so not checked: ${unbuilt[*]}"
steps_summary "paths the documents name"
