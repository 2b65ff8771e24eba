# How the Wine checks say they could not run. Sourced; then:
#   skip WHAT REASON   a loud banner naming WHAT was not tested and why,
#                      and exit 77, which CTest reports as skipped
# shellcheck shell=bash
skip() {
  {
    echo "##################################################################"
    echo "##  WINE TESTS DID NOT RUN: $2"
    echo "##  $1 is untested on this machine."
    echo "##################################################################"
  } >&2
  exit 77
}
