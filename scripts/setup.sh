#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that one kind of work needs,
# and nothing else:
#
#   bash scripts/setup.sh play    build and play the drill
#   bash scripts/setup.sh test    build it and run its tests
#   bash scripts/setup.sh package build the Debian package
#   bash scripts/setup.sh cross-arm64|cross-armhf   ... for ARM too
#   bash scripts/setup.sh release make every artifact of a release
#   bash scripts/setup.sh bench   measure it (bench/run.sh)
#   bash scripts/setup.sh web     build the browser page (web/build-site.sh)
#   bash scripts/setup.sh page-tests  ... and play it in the three engines,
#                                 heard by Orca (with npm ci in web/)
#   bash scripts/setup.sh windows build the Windows program, its icon and installer
#   bash scripts/setup.sh heard-from-menu  hear the game from the menu with
#                                 Orca, in three terminals (tests/desktop/hear-from-menu.sh)
#   bash scripts/setup.sh ci      everything .ci/run does
#
# What is already installed is left alone, and the package lists are
# updated only when something is missing, so a second run does nothing.
# As root it calls apt-get itself; as anyone else it goes through sudo,
# which asks for a password only when there is something to install.
set -euo pipefail

play=(cmake make g++)
test=("${play[@]}" libgtest-dev valgrind)
# The source package's build: dpkg-buildpackage and debhelper, with what
# debian/control's Build-Depends name (the tests run during the build).
package=("${test[@]}" build-essential dpkg-dev debhelper nodejs)
# clang for WebAssembly with its C and C++ libraries, linker and archiver,
# binaryen's wasm-opt, esbuild, which bundles and minifies the page's
# script and style, and Node.js, which makes the page, the icons, the
# manifest and the service worker, with parse5, which finds the page's
# places to fill in; and wabt's wasm-objdump, which names the module's
# functions and their sizes for its size check.
web=(cmake make clang lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
  libclang-rt-14-dev-wasm32 binaryen esbuild nodejs node-parse5 wabt)
# The Debian package for 64-bit and 32-bit ARM, cross-built: the cross
# compiler, and that architecture's C library, whose symbols tell
# dpkg-shlibdeps which version of it the program needs (the architecture
# is added to dpkg's first, as Debian's cross builds do).
cross_arm64=(g++-aarch64-linux-gnu libc6:arm64)
cross_armhf=(g++-arm-linux-gnueabihf libc6:armhf)
# The Windows program with its icon (icoutils) and details, and its
# installer (msitools' wixl and msibuild, under libfaketime); Node.js draws
# the icon.
windows=(cmake make g++-mingw-w64-x86-64 nodejs icoutils wixl msitools faketime)
# Every artifact of a release (packaging/release.sh): the packages and
# their source package, the Windows build, its zip and installer, the
# site, the sources.
release=("${package[@]}" "${web[@]}" "${cross_arm64[@]}" "${cross_armhf[@]}" "${windows[@]}" zip git)
# System calls, instructions, memory, wall time, micro-benchmarks.
bench=("${play[@]}" valgrind strace hyperfine time python3 libbenchmark-dev)
# .ci/run: the format check (git, clang-format, shellcheck), the sanitizer build and
# the fuzzer (clang and its runtime), the Windows build under Wine with
# Linux runs to compare with (the frozen clock needs only the C compiler),
# the package check, the README's commands replayed on a fresh Debian
# root file system, the browser page with its tests (a font, for the
# screenshots), and the release, built twice and compared (diffoscope
# names what differs), its ARM programs played on ARM kernels under
# full-system emulation (qemu-system-arm, with an initramfs packed by
# cpio) and their filter table under qemu-user; piuparts installs,
# upgrades and purges the package in a clean chroot.
# The page is played in the three engines: Chromium, Firefox ESR, and
# WebKitGTK through its WebDriver service; and heard by Orca, on the
# accessibility bus of a session bus of its own, under Xvfb, with key
# presses from xdotool, the X keyboard set to French by setxkbmap; its
# printouts read and drawn by poppler's pdftotext and pdftoppm.
browsers=(chromium firefox-esr webkit2gtk-driver fonts-dejavu-core xvfb xdotool x11-xkb-utils
  orca at-spi2-core dbus-daemon libglib2.0-bin poppler-utils)
# The packages' judges: lintian, the menu entry's and the AppStream data's
# validators, autopkgtest, and the menu entry started as a desktop starts
# it (gio, from libglib2.0-bin, with xterm as the terminal; lxterminal, as
# a Raspberry Pi's menu starts it) under Xvfb, on a French keyboard too.
desktop=(lintian desktop-file-utils appstream autopkgtest xterm lxterminal libglib2.0-bin xvfb xdotool x11-apps x11-utils
  x11-xkb-utils imagemagick)
# The web servers schools run, each started by the page's tests on a
# loopback port with a configuration of their own, never as a service;
# lighttpd's compression is a package of its own.
servers=(apache2 nginx lighttpd lighttpd-mod-deflate)
# The package's check gives its throwaway root these itself; here for a
# run by hand.
heard_from_menu=(orca at-spi2-core dbus-daemon dbus-bin xvfb xdotool x11-utils lxterminal xfce4-terminal
  gnome-terminal openbox python3-gi gir1.2-gtk-3.0 libglib2.0-bin)
ci=("${test[@]}" "${release[@]}" "${browsers[@]}" "${desktop[@]}" "${servers[@]}" git clang clang-format clang-tidy
  shellcheck libclang-rt-14-dev g++-mingw-w64-x86-64 wine devscripts man-db mandoc debootstrap
  qemu-user qemu-system-arm cpio diffoscope-minimal piuparts)

case "${1:-}" in
  play) wanted=("${play[@]}") ;;
  test) wanted=("${test[@]}") ;;
  package) wanted=("${package[@]}") ;;
  cross-arm64) wanted=("${cross_arm64[@]}") ;;
  cross-armhf) wanted=("${cross_armhf[@]}") ;;
  release) wanted=("${release[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  web) wanted=("${web[@]}") ;;
  page-tests) wanted=("${web[@]}" "${browsers[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  heard-from-menu) wanted=("${heard_from_menu[@]}") ;;
  ci) wanted=("${ci[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh play|test|package|cross-arm64|cross-armhf|release|bench|web|page-tests|windows|heard-from-menu|ci" >&2
    exit 2
    ;;
esac

# The browser tests' driver and judges come from npm, which comes with
# Debian's nodejs as a package of its own, and inside other builds of
# Node.js: it is wanted only when there is no npm at all.
if [[ "${1:-}" == ci || "${1:-}" == page-tests ]] && ! command -v npm >/dev/null; then
  wanted+=(npm)
fi

missing=()
declare -A seen
for wanted_package in "${wanted[@]}"; do
  [[ -z "${seen[$wanted_package]:-}" ]] || continue
  seen[$wanted_package]=1
  status=$(dpkg-query -W -f='${db:Status-Status}' "$wanted_package" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$wanted_package")
done
((${#missing[@]})) || exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}), or run this again as root." >&2
  exit 1
fi

# A package of another architecture (libc6:arm64) needs that architecture
# added to dpkg's list first.
foreign=()
for missing_package in "${missing[@]}"; do
  [[ "$missing_package" != *:* ]] && continue
  architecture=${missing_package#*:}
  dpkg --print-foreign-architectures | grep -qx "$architecture" || foreign+=("$architecture")
done
for architecture in "${foreign[@]}"; do
  "${as_root[@]}" dpkg --add-architecture "$architecture"
done

# The servers' packages would start them as services, on port 80, for
# good: while they are installed, and only where nothing else decides it
# already, Debian's policy layer (policy-rc.d) says no service starts.
policy=/usr/sbin/policy-rc.d
held_services=false
for missing_package in "${missing[@]}"; do
  for server in "${servers[@]}"; do
    [[ "$missing_package" == "$server" && ! -e "$policy" ]] && held_services=true
  done
done
if $held_services; then
  printf '#!/bin/sh\n# Left by multiplication-drill setup.sh while it installs; removed after.\nexit 101\n' |
    "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi

echo "Installing with apt-get: ${missing[*]}"
# Standard input stays with the caller: whatever follows on the command
# line (the drill itself, say) must find it untouched.
"${as_root[@]}" apt-get -q update </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get -q install -y --no-install-recommends "${missing[@]}" </dev/null
