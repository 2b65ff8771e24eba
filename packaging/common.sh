# What the release, the package build and the release check share.
# Sourced; then:
#   drill_version ROOT       the version ROOT/CMakeLists.txt declares
#   prefix_maps ROOT BUILD   compiler flags that map the sources' folder
#                            (ROOT) and the build folder (BUILD) away, so
#                            that the bytes do not depend on where either is
# shellcheck shell=bash
drill_version() {
  sed -n 's/^project(multiplication-drill VERSION \([0-9.]*\).*/\1/p' "${1:?usage: drill_version ROOT}/CMakeLists.txt"
}
prefix_maps() {
  echo "-ffile-prefix-map=${1:?usage: prefix_maps ROOT BUILD}=. -ffile-prefix-map=${2:?usage: prefix_maps ROOT BUILD}=build"
}
