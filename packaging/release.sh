#!/usr/bin/env bash
# Makes every artifact of a release into build-release/, from the commit
# checked out, and installs what it needs first. On amd64 Debian 12:
#
#   bash packaging/release.sh
#
#   multiplication-drill_VERSION_amd64.deb     Debian, Ubuntu (PCs)
#   multiplication-drill_VERSION_arm64.deb     64-bit ARM: Raspberry Pi OS 64-bit
#   multiplication-drill_VERSION_armhf.deb     32-bit ARM: Raspberry Pi OS 32-bit
#   multiplication-drill_VERSION.dsc           the Debian source package, whose
#   multiplication-drill_VERSION.tar.xz        recipe (debian/) made the three above
#   multiplication-drill-VERSION-windows-x86_64.msi
#                                              the Windows installer, for school IT
#   multiplication-drill-VERSION-windows-x86_64.zip
#                                              the .exe, LISEZMOI.txt, README.txt, LICENSE.txt
#   multiplication-drill-VERSION-site.tar.gz   the browser site, for any static host
#   multiplication-drill-VERSION.tar.gz        the sources (git archive of the commit)
#   SHA256SUMS                                 for sha256sum -c
#
# The same commit gives the same bytes, wherever and whenever it is built:
# every time is the last commit's (SOURCE_DATE_EPOCH), no path of this
# machine is embedded, and archives have a fixed order, owner and modes.
# The builds themselves go into build-release/work/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-release"
work="$out/work"
umask 022

bash "$root/scripts/setup.sh" release
# The artifacts are the commit's: a change not committed, or a file git
# does not know, would enter the packages and not the source archive.
if [[ -n "$(git -C "$root" status --porcelain --untracked-files=normal)" ]]; then
  echo "release.sh: this tree differs from its commit ($(git -C "$root" status --porcelain | head -n 3 | cut -c4- | paste -sd ' ')): commit or stash it first" >&2
  exit 1
fi
if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  echo "release.sh builds the amd64 package natively and the others across: run it on amd64" >&2
  exit 1
fi

source "$root/packaging/common.sh"
version=$(drill_version "$root")
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
started=$(date +%s)
rm -rf "$out"
mkdir -p "$work"

# tar_gz FOLDER TOP ARCHIVE: FOLDER's files under TOP/ in ARCHIVE, in name
# order, owned by root, at the commit's time, compressed without a name or
# time of its own.
tar_gz() {
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go+r,go-w --transform="s,^\.,$2," -C "$1" -cf - . | gzip -9 -n >"$3"
}

echo "=== Debian packages, and their source package"
for arch in amd64 arm64 armhf; do
  deb=$(bash "$root/packaging/build-package.sh" "$arch" "$work/deb-$arch" | tail -n 1)
  cp "$deb" "$out/"
done
cp "$work/deb-amd64/multiplication-drill_$version.dsc" "$work/deb-amd64/multiplication-drill_$version.tar.xz" "$out/"

echo "=== Windows"
# Stripped by the linker (-s), which keeps writing no time into the
# program; strip afterwards would stamp the time of the day into it. The
# build stages the program with its icon and details and its texts
# (packaging/windows/windows.cmake): the installer packs them, the zip too.
windows="$work/windows"
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DDRILL_DESKTOP=ON \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DCMAKE_CXX_FLAGS="$(prefix_maps "$root" "$windows")" >/dev/null
cmake --build "$windows" --parallel "$(nproc)" >/dev/null
cp "$windows/windows/multiplication-drill-$version-windows-x86_64.msi" "$out/"
zip_top="multiplication-drill-$version-windows-x86_64"
staged="$work/zip/$zip_top"
mkdir -p "$staged"
cp "$windows/windows/staged/"{multiplication-drill.exe,LISEZMOI.txt,README.txt,LICENSE.txt} "$staged/"
chmod 0755 "$staged/multiplication-drill.exe"
chmod 0644 "$staged"/*.txt
find "$staged" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
(cd "$work/zip" && find "$zip_top" -type f | LC_ALL=C sort | zip -X -D -9 -q "$out/$zip_top.zip" -@)

echo "=== the browser site"
web="$work/web"
cmake -S "$root" -B "$web" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" \
  -DCMAKE_CXX_FLAGS="$(prefix_maps "$root" "$web")" >/dev/null
cmake --build "$web" --parallel "$(nproc)" >/dev/null
tar_gz "$web/site" "multiplication-drill-$version-site" "$out/multiplication-drill-$version-site.tar.gz"

echo "=== the sources"
# Files 644 and folders 755, not git's group-writable default.
git -C "$root" -c tar.umask=0022 archive --format=tar --prefix="multiplication-drill-$version/" HEAD |
  gzip -9 -n >"$out/multiplication-drill-$version.tar.gz"

(cd "$out" && sha256sum -- *.deb *.dsc *.tar.xz *.msi *.zip *.tar.gz >SHA256SUMS)
echo "=== build-release/, in $(($(date +%s) - started)) s:"
(cd "$out" && find . -maxdepth 1 -type f -printf '  %P (%s bytes)\n' | LC_ALL=C sort)
cat "$out/SHA256SUMS"
