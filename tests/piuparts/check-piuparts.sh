#!/usr/bin/env bash
# shellcheck disable=SC2154 # base and cache are set by roots.sh
# piuparts, Debian's installation tester, on this machine's package in a
# clean Debian 12 chroot (a copy of the fresh minimal root of
# tests/fresh-machine/roots.sh):
#  - install, then remove and purge: nothing left behind, nothing changed
#    outside the package's own files;
#  - an upgrade to this version from an older one: the same sources built
#    as version 1.0, offered to the chroot's apt by a repository of their
#    own, installed with apt-get, then upgraded to this package, then
#    purged.
#
#   bash tests/piuparts/check-piuparts.sh
#
# Needs root, piuparts, debootstrap and dpkg-dev. piuparts' log is kept in
# $DRILL_FRESH_CACHE/piuparts/ (default /var/cache/multiplication-drill/),
# beside the fresh root it starts from. Prints "piuparts: N passed, M failed".
set -uo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/fresh-machine/roots.sh"
source "$repository/tests/steps.sh"
source "$repository/packaging/common.sh"
scratch=$(mktemp -d /var/tmp/drill-piuparts.XXXXXX)
export TMPDIR="$scratch"
logs=$(run_logs piuparts)
trap 'rm -rf "$scratch"; keep_logs piuparts "$logs"' EXIT
version=$(drill_version "$repository")
older_version=1.0
arch=$(dpkg --print-architecture)
# piuparts adds to its log: only this run's, in a folder of its own, is
# judged.

step "the fresh Debian 12 root is there" build_base

builds_this_version() {
  DEB_BUILD_OPTIONS=nocheck bash "$repository/packaging/build-package.sh" "$arch" "$scratch/new"
}
step "version $version is built" logged build-new builds_this_version
# The older version: the same files, the changelog's first entry renamed.
builds_older_version() {
  dpkg --compare-versions "$older_version" lt "$version" || {
    echo "$older_version is not older than $version"
    return 1
  }
  mkdir -p "$scratch/older-source" &&
    (cd "$repository" && git ls-files -z | tar --null -cf - -T -) | tar -C "$scratch/older-source" -xf - &&
    sed -i "1s/^multiplication-drill ($version) /multiplication-drill ($older_version) /" \
      "$scratch/older-source/debian/changelog" &&
    [[ $(drill_version "$scratch/older-source") == "$older_version" ]] &&
    DEB_BUILD_OPTIONS=nocheck bash "$scratch/older-source/packaging/build-package.sh" "$arch" "$scratch/older"
}
step "version $older_version is built from the same sources" logged build-older builds_older_version

new="$scratch/new/multiplication-drill_${version}_$arch.deb"
repo="$scratch/repository"
offers_older_version() {
  mkdir -p "$repo" && cp "$scratch/older/multiplication-drill_${older_version}_$arch.deb" "$repo/" &&
    (cd "$repo" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null) &&
    grep -qx "Version: $older_version" "$repo/Packages"
}
step "an apt repository offers version $older_version" offers_older_version

# piuparts' own checks decide: it fails on an error in any step, a file
# left after purge, a file of the system changed, a process left running.
piuparts_passes() {
  local mirror
  mirror=$(mirror_from_apt_sources | head -n 1)
  piuparts --distribution=bookworm --mirror="$mirror main" --existing-chroot="$base" \
    --tmpdir="$scratch" --bindmount="$repo" --extra-repo="deb [trusted=yes] file://$repo ./" \
    --log-file="$logs/piuparts.log" "$new" >/dev/null 2>&1
  local status=$?
  # What it did, in its own words.
  grep -E 'INFO: (PASS|FAIL)|(Unpacking|Setting up|Removing|Purging configuration files for) multiplication-drill' \
    "$logs/piuparts.log" | sed -E 's/^ +//; s/^[0-9]+m[0-9.]+s //' | sed 's/^/    /'
  ((status == 0)) || tail -n 30 "$logs/piuparts.log" | sed 's/^/    /'
  return "$status"
}
step "piuparts: install, purge, and the upgrade from $older_version, with nothing left behind" piuparts_passes
step "piuparts installed $older_version from the repository and upgraded it to $version" \
  grep -qF "Unpacking multiplication-drill ($version) over ($older_version)" "$logs/piuparts.log"

steps_summary piuparts
