# What the release, the package build and the release check share.
# Sourced; then:
#   drill_version ROOT       the version of ROOT/debian/changelog's first
#                            entry, the package's; fails, saying so, when
#                            there is none to read
#   prefix_maps ROOT BUILD   compiler flags that map the sources' folder
#                            (ROOT) and the build folder (BUILD) away, so
#                            that the bytes do not depend on where either is
# shellcheck shell=bash
drill_version() {
  local changelog="${1:?usage: drill_version ROOT}/debian/changelog" version
  version=$(sed -n '1s/^multiplication-drill (\([0-9]*\.[0-9]*\)) .*/\1/p' "$changelog" 2>/dev/null)
  if [[ -z "$version" ]]; then
    echo "no version in $changelog: its first line must be 'multiplication-drill (MAJOR.MINOR) ...'" >&2
    return 1
  fi
  echo "$version"
}
prefix_maps() {
  echo "-ffile-prefix-map=${1:?usage: prefix_maps ROOT BUILD}=. -ffile-prefix-map=${2:?usage: prefix_maps ROOT BUILD}=build"
}
