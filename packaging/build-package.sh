#!/usr/bin/env bash
# Builds the Debian package into build-package/, with the flags Debian
# builds its own packages with (dpkg-buildflags: optimisation, stack
# protector, fortified calls, read-only relocations), on top of the
# project's own hardening. Installs what it needs first.
#
#   bash packaging/build-package.sh
#
# Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-package"
# What the build makes gets Debian's modes (0644 and 0755), whatever the
# caller's umask.
umask 022

bash "$root/scripts/setup.sh" package

# CMake has no preprocessor flags of its own: CPPFLAGS (where
# _FORTIFY_SOURCE comes from) joins the compiler's. The flags are passed
# explicitly, so that a build folder configured earlier takes them too.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DDRILL_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --parallel >/dev/null
rm -f "$build"/multiplication-drill_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
ls "$build"/multiplication-drill_*.deb
