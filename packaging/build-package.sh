#!/usr/bin/env bash
# Builds the Debian package, with the flags Debian builds its own packages
# with for that architecture (dpkg-buildflags: optimisation, stack
# protector, fortified calls, read-only relocations), on top of the
# project's own hardening. Installs what it needs first.
#
#   bash packaging/build-package.sh                  this machine's architecture, in build-package/
#   bash packaging/build-package.sh ARCH [FOLDER]    arm64 or armhf too, cross-compiled
#
# ARCH is a Debian architecture: this machine's, arm64 (64-bit ARM: Debian
# and Raspberry Pi OS 64-bit) or armhf (32-bit ARM: Raspberry Pi OS
# 32-bit). The build goes into FOLDER (default build-package/, or
# build-package-ARCH/ for another architecture). The build embeds no path
# of this machine, and with SOURCE_DATE_EPOCH set, no time of the build:
# the same sources make the same package, byte for byte.
#
# Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(dpkg --print-architecture 2>/dev/null || echo amd64)
arch=${1:-$native}
if [[ "$arch" == "$native" ]]; then
  build=${2:-$root/build-package}
  toolchain=()
else
  build=${2:-$root/build-package-$arch}
  case "$arch" in
    arm64) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake") ;;
    armhf) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake") ;;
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

# CMake has no preprocessor flags of its own: CPPFLAGS (where
# _FORTIFY_SOURCE comes from) joins the compiler's. The flags are passed
# explicitly, so that a build folder configured earlier takes them too.
# Debian's flags map the folder they are asked from to "."; the sources and
# the build folder are mapped too, so that no path of this machine ends in
# the binary (nor in its build ID, which covers the debugging sections
# that are stripped later).
flags() { (cd "$root" && DEB_HOST_ARCH=$arch dpkg-buildflags --get "$1"); }
mkdir -p "$build"
build=$(cd "$build" && pwd)
source "$root/packaging/common.sh"
prefix_maps=$(prefix_maps "$root" "$build")
cmake -S "$root" -B "$build" "${toolchain[@]}" -DDRILL_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) $prefix_maps" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" --parallel >/dev/null
rm -f "$build"/multiplication-drill_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
ls "$build"/multiplication-drill_*.deb
