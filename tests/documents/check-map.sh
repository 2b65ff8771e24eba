#!/usr/bin/env bash
# Every command of HACKING.md's table of changes ("To change something")
# exists and would run: each script it names is in the repository, each
# program is installed, and each `ctest -R` picks at least one test in its
# build folder, where that folder has been built here (in CI, after the
# stages that build them, every one has). A test renamed or a script moved
# without the map following fails here.
#
#   bash tests/documents/check-map.sh
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repository"
source tests/steps.sh

# The code spans of the table's third column, one command a line ("a && b"
# is two).
commands() {
  sed -n '/^## To change something/,/^## /p' HACKING.md | grep '^| ' | tail -n +3 |
    awk -F' [|] ' '{ print $3 }' | grep -o '`[^`]*`' | tr -d '`' | sed 's/ && /\n/g'
}

unbuilt=()
# runs COMMAND: what the command names is there, and picks something.
runs() {
  local command=$1 words folder pattern
  read -ra words <<<"$command"
  case "${words[0]}" in
    ctest)
      folder=${words[2]}
      [[ "${words[1]}" == --test-dir && -n "$folder" ]] || return 1
      if [[ ! -f "$folder/CTestTestfile.cmake" ]]; then
        unbuilt+=("$command")
        return 0
      fi
      pattern=$(sed -n "s/.* -R '\\([^']*\\)'.*/\\1/p" <<<"$command")
      [[ -n "$pattern" ]] || pattern=.
      ctest --test-dir "$folder" -N -R "$pattern" | grep -qE '^Total Tests: [1-9]'
      ;;
    bash | node) [[ -f "${words[1]}" ]] ;;
    cmake | DESTDIR=*) command -v cmake >/dev/null ;;
    *) return 1 ;;
  esac
}

count=0
while read -r command; do
  count=$((count + 1))
  step "HACKING's map: $command" runs "$command"
done < <(commands)
step "HACKING's map names its commands" test "$count" -gt 10
((${#unbuilt[@]} == 0)) || printf 'not built here, so not run: %s\n' "${unbuilt[@]}"
steps_summary "the map's commands"
