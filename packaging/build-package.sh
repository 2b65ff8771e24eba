#!/usr/bin/env bash
# Builds the Debian packages from the source package in debian/, with
# dpkg-buildpackage, as a distribution's build daemons do. Installs what it
# needs first.
#
#   bash packaging/build-package.sh                  this machine's architecture, in build-package/
#   bash packaging/build-package.sh ARCH [FOLDER]    arm64 or armhf too, cross-built
#
# For this machine's architecture it builds the source package (.dsc and
# .tar.xz) and the binary one, and runs the tests during the build (unless
# DEB_BUILD_OPTIONS holds nocheck). ARCH arm64 (Debian and Raspberry Pi OS
# 64-bit) or armhf (Raspberry Pi OS 32-bit) is cross-built with the cross
# and nocheck build profiles: the tests cannot run here. Everything goes
# into FOLDER (default build-package/, or build-package-ARCH/ for another
# architecture): the sources as the package builds them, in
# FOLDER/multiplication-drill-VERSION/, and beside them what
# dpkg-buildpackage makes. The sources are the checkout's files that git
# knows (all of them, outside a git work tree). With SOURCE_DATE_EPOCH
# set, or else with the changelog's date, the same sources make the same
# packages, byte for byte.
#
# Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(dpkg --print-architecture 2>/dev/null || echo amd64)
arch=${1:-$native}
if [[ "$arch" == "$native" ]]; then
  build=${2:-$root/build-package}
  kind=(-F)
else
  build=${2:-$root/build-package-$arch}
  case "$arch" in
    arm64 | armhf) kind=(-B -a "$arch" "-Pcross,nocheck") ;;
    *)
      echo "build-package.sh: no cross compiler for $arch (arm64 or armhf, or this machine's $native)" >&2
      exit 2
      ;;
  esac
fi
# What the build makes gets Debian's modes (0644 and 0755), whatever the
# caller's umask.
umask 022

bash "$root/scripts/setup.sh" package
[[ "$arch" == "$native" ]] || bash "$root/scripts/setup.sh" "cross-$arch"

source "$root/packaging/common.sh"
version=$(drill_version "$root")
rm -rf "$build"
sources="$build/multiplication-drill-$version"
mkdir -p "$sources"
build=$(cd "$build" && pwd)
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z | tar --null -cf - -T -) | tar -C "$sources" -xf - --no-same-permissions
else
  tar -C "$root" --exclude-vcs --exclude='./build*' --exclude=./web/node_modules -cf - . |
    tar -C "$sources" -xf - --no-same-permissions
fi

# Unsigned: whoever uploads signs. The log stays beside the packages.
log="$build/dpkg-buildpackage.log"
if ! (cd "$sources" && dpkg-buildpackage -us -uc "${kind[@]}") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build-package.sh: dpkg-buildpackage failed (all of its output: $log)" >&2
  exit 1
fi
ls "$build/multiplication-drill_${version}_$arch.deb"
