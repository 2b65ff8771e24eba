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
#   bash scripts/setup.sh ci      everything .ci/run does
#
# What is already installed is left alone, and the package lists are
# updated only when something is missing, so a second run does nothing.
# As root it calls apt-get itself; as anyone else it goes through sudo,
# which asks for a password only when there is something to install.
set -euo pipefail

play=(cmake make g++)
test=("${play[@]}" libgtest-dev valgrind)
# dpkg-buildflags and dpkg-shlibdeps, and file, which CPack uses to find
# the binaries to strip.
package=("${play[@]}" dpkg-dev file)
# clang for WebAssembly with its C and C++ libraries, linker and archiver,
# binaryen's wasm-opt, esbuild, which bundles and minifies the page's
# script and style, and Node.js, which makes the page, the icons, the
# manifest and the service worker.
web=(cmake make clang lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
  libclang-rt-14-dev-wasm32 binaryen esbuild nodejs)
# The Debian package for 64-bit and 32-bit ARM, cross-compiled.
cross_arm64=(g++-aarch64-linux-gnu)
cross_armhf=(g++-arm-linux-gnueabihf)
# Every artifact of a release (packaging/release.sh): the packages, the
# Windows build and its zip, the site, the sources.
release=("${package[@]}" "${web[@]}" "${cross_arm64[@]}" "${cross_armhf[@]}" g++-mingw-w64-x86-64 zip git)
# System calls, instructions, memory, wall time, micro-benchmarks.
bench=("${play[@]}" valgrind strace hyperfine time python3 libbenchmark-dev)
# .ci/run: the format check (git, clang-format, shellcheck), the sanitizer build and
# the fuzzer (clang and its runtime), the Windows build under Wine with
# Linux runs to compare with (the frozen clock needs only the C compiler),
# the package check, the README's commands replayed on a fresh Debian
# root file system, the browser page with its tests (a font, for the
# screenshots), and the release, its ARM programs played under qemu-user,
# built twice and compared (diffoscope names what differs).
# The page is played in the three engines: Chromium, Firefox ESR, and
# WebKitGTK through its WebDriver service; and heard by Orca, on the
# accessibility bus of a session bus of its own, under Xvfb, with key
# presses from xdotool.
browsers=(chromium firefox-esr webkit2gtk-driver fonts-dejavu-core xvfb xdotool
  orca at-spi2-core dbus-daemon libglib2.0-bin)
ci=("${test[@]}" "${release[@]}" "${browsers[@]}" git clang clang-format shellcheck libclang-rt-14-dev
  g++-mingw-w64-x86-64 wine lintian devscripts man-db mandoc debootstrap
  qemu-user diffoscope-minimal)

case "${1:-}" in
  play) wanted=("${play[@]}") ;;
  test) wanted=("${test[@]}") ;;
  package) wanted=("${package[@]}") ;;
  cross-arm64) wanted=("${cross_arm64[@]}") ;;
  cross-armhf) wanted=("${cross_armhf[@]}") ;;
  release) wanted=("${release[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  web) wanted=("${web[@]}") ;;
  ci) wanted=("${ci[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh play|test|package|cross-arm64|cross-armhf|release|bench|web|ci" >&2
    exit 2
    ;;
esac

# The browser tests' driver and judges come from npm, which comes with
# Debian's nodejs as a package of its own, and inside other builds of
# Node.js: it is wanted only when there is no npm at all.
if [[ "${1:-}" == ci ]] && ! command -v npm >/dev/null; then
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

echo "Installing with apt-get: ${missing[*]}"
# Standard input stays with the caller: whatever follows on the command
# line (the drill itself, say) must find it untouched.
"${as_root[@]}" apt-get -q update </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get -q install -y --no-install-recommends "${missing[@]}" </dev/null
