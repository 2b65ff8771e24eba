#!/usr/bin/env bash
# shellcheck disable=SC2154 # work and root are set by roots.sh's prepare_root
# The source package as a distribution builds and tests it, in a fresh,
# minimal Debian 12 root (tests/fresh-machine/roots.sh) where nothing else
# is installed:
#  - the source package (.dsc, .tar.xz) is made here by
#    packaging/build-package.sh, and lintian judges it;
#  - in the root: build-essential, then exactly the Build-Depends
#    (apt-get build-dep), then dpkg-buildpackage as an ordinary user, the
#    tests running during the build (dh_auto_test): a build dependency
#    missing from debian/control fails here;
#  - the package it makes has the bytes of the one made here, and lintian
#    finds no error and no warning in it;
#  - autopkgtest, inside the root (its null virtualisation server), runs
#    debian/tests on the installed package.
#
#   bash tests/source-package/check-source-package.sh
#
# Needs root, debootstrap and git. Prints "source package: N passed, M failed".
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/fresh-machine/roots.sh"
source "$repository/tests/steps.sh"
# lintian and the builds made here keep their scratch files in a folder of
# this check's own (lintian leaves some behind), which goes at the end.
scratch=$(mktemp -d /var/tmp/drill-source-package.XXXXXX)
export TMPDIR="$scratch"
logs=$(run_logs source-package)
trap 'clean_up; rm -rf "$scratch"; keep_logs source-package "$logs"' EXIT
source "$repository/packaging/common.sh"
version=$(drill_version "$repository")
arch=$(dpkg --print-architecture)
stem="multiplication-drill_$version"

build_base
prepare_root
here="$work/here"

# in_root USER COMMAND: COMMAND in the root, as USER, in /build, with the
# clean environment of a new login; its output in $logs/LAST.log too.
in_root() {
  local user=$1
  shift
  chroot "$root" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i HOME="$([[ $user == root ]] && echo /root || echo "/home/$user")" \
    TERM=dumb LC_ALL=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /build && $*"
}

makes_source_here() {
  DEB_BUILD_OPTIONS=nocheck bash "$repository/packaging/build-package.sh" "$arch" "$here"
}
step "the source package and the $arch package are made here" logged here makes_source_here
lintian_clean() {  # lintian_clean FILE...: no error, no warning; every tag shown
  lintian --pedantic --display-info --fail-on error,warning "$@" 2>&1 | sed 's/^/    /'
  return "${PIPESTATUS[0]}"
}
step "lintian --pedantic finds no error and no warning in the source package" lintian_clean "$here/$stem.dsc"

mkdir -p "$root/build"
cp "$here/$stem.dsc" "$here/$stem.tar.xz" "$root/build/"
step "the root gets build-essential, and nothing else" logged root-setup in_root root \
  "apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends build-essential &&
   useradd --create-home builder && chown builder: /build"
step "dpkg-source unpacks the source package" logged unpack in_root builder "dpkg-source -x $stem.dsc source"
step "apt-get build-dep installs the Build-Depends, and nothing else" logged build-dep in_root root \
  "DEBIAN_FRONTEND=noninteractive apt-get -q build-dep -y --no-install-recommends ./source"
step "dpkg-buildpackage builds the package as an ordinary user, its tests passing" logged build in_root builder \
  "cd source && dpkg-buildpackage -us -uc -b"
tests_ran() {
  grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$logs/build.log"
}
step "the tests ran during the build, and passed" tests_ran
tail -n 12 "$logs/build.log" | sed 's/^/    /'
same_package() {
  sha256sum "$root/build/${stem}_$arch.deb" "$here/${stem}_$arch.deb" | sed 's/^/    /'
  cmp "$root/build/${stem}_$arch.deb" "$here/${stem}_$arch.deb"
}
step "the package built in the root has the bytes of the one built here" same_package
step "lintian --pedantic finds no error and no warning in the package" lintian_clean "$root/build/${stem}_$arch.deb"

step "autopkgtest is installed in the root" logged autopkgtest-setup in_root root \
  "DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends autopkgtest"
autopkgtest_passes() {
  in_root root "autopkgtest --summary-file=/build/autopkgtest-summary ./${stem}_$arch.deb ./$stem.dsc -- null" \
    >"$logs/autopkgtest.log" 2>&1
  local status=$?
  sed 's/^/    /' "$root/build/autopkgtest-summary"
  [[ $status == 0 ]] || {
    tail -n 40 "$logs/autopkgtest.log" | sed 's/^/    /'
    return 1
  }
}
step "autopkgtest passes every test of debian/tests on the installed package" autopkgtest_passes

clean_up
steps_summary "source package"
