#!/usr/bin/env bash
# Builds the release twice, from clean clones of the committed HEAD in two
# folders of different paths and at least a minute apart, and checks that
# every artifact has the same bytes (naming what differs, with diffoscope's
# first lines where it is installed). Then judges the first build's
# artifacts as the native ones are judged:
#  - every .deb: lintian --pedantic, hardening-check (same skips as the
#    package check), its menu entry, AppStream data and icons;
#  - the source package: lintian --pedantic, and the sources it unpacks
#    into are the commit's;
#  - the ARM programs on Debian's ARM kernels under full-system emulation
#    (tests/arm-kernels/check-arm-kernels.sh): confined, against the native
#    program's transcripts at the same frozen clock second, with their
#    exit statuses, /proc and strace; and the confinement's filter table
#    checked for each ARM architecture under qemu-user;
#  - the Windows zip unpacked: its files, CR LF text, and its program under
#    Wine against the Linux transcripts;
#  - the Windows installer: its tables (the shortcut, the upgrade code, the
#    version, the files it packs are the zip's);
#  - the site archive unpacked and played in Chromium by the browser test
#    (needs `npm ci --prefix web`, as the web tests do);
#  - the source archive: the commit's files, under one folder;
#  - SHA256SUMS, with sha256sum -c.
# Needs root (lintian and the builds' set-up). Prints
# "release: N passed, M failed".
set -uo pipefail
export LC_ALL=C
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/packaging/common.sh"
version=$(drill_version "$repository")

work=$(mktemp -d /var/tmp/drill-release-check.XXXXXX)
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
trap 'rm -rf "$work"' EXIT

source "$repository/tests/steps.sh"

# build FOLDER: the release, from a fresh clone in FOLDER.
build() {
  git clone --quiet --no-hardlinks "$repository" "$1" &&
    bash "$1/packaging/release.sh" >"$1.log" 2>&1 || {
    tail -n 30 "$1.log"
    return 1
  }
}
first="$work/a/multiplication-drill"
second="$work/elsewhere/b/release-twice"
mkdir -p "$(dirname "$first")" "$(dirname "$second")"
started=$(date +%s)
step "the release builds" build "$first"

# refuses_modified FOLDER: release.sh, in a clone whose banner is changed,
# refuses at once, says why in one line, and makes nothing.
refuses_modified() {
  git clone --quiet --no-hardlinks "$repository" "$1" &&
    sed -i 's/Zorvandelquistremabudine/Modified/' "$1/src/drill/DrillRun.cc" || return 1
  ! bash "$1/packaging/release.sh" >"$1.log" 2>&1 &&
    grep -q '^release.sh: this tree differs from its commit (src/drill/DrillRun.cc): commit or stash it first$' "$1.log" &&
    [[ ! -e "$1/build-release" ]]
}
step "the release refuses a tree that differs from its commit" refuses_modified "$work/modified"
sleep $((60 - ($(date +%s) - started) > 0 ? 60 - ($(date +%s) - started) : 0))
step "the release builds again, a minute later, in another folder" build "$second"
a="$first/build-release"
b="$second/build-release"
grep -A20 '^=== build-release/' "$first.log"

same_bytes() {
  if cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS"; then
    return 0
  fi
  local file
  for file in $(cd "$a" && ls); do
    [[ -f "$b/$file" ]] && cmp -s "$a/$file" "$b/$file" && continue
    echo "    differs: $file"
    if command -v diffoscope >/dev/null && [[ -f "$b/$file" ]]; then
      diffoscope --no-progress --text - "$a/$file" "$b/$file" 2>/dev/null | head -n 40 | sed 's/^/      /'
    fi
  done
  return 1
}
step "both builds give the same bytes, so the same SHA256SUMS" same_bytes
step "sha256sum -c checks every artifact" bash -c "cd '$a' && sha256sum --quiet -c SHA256SUMS"
artifacts() {
  local expected=(SHA256SUMS "multiplication-drill-$version-site.tar.gz"
    "multiplication-drill-$version-windows-x86_64.zip" "multiplication-drill-$version.tar.gz"
    "multiplication-drill_${version}_amd64.deb" "multiplication-drill_${version}_arm64.deb"
    "multiplication-drill_${version}_armhf.deb" "multiplication-drill_$version.dsc"
    "multiplication-drill_$version.tar.xz" "multiplication-drill-$version-windows-x86_64.msi")
  [[ "$(cd "$a" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)" == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]]
}
step "the ten files (nine artifacts and their sums), and nothing else" artifacts

# The packages, as the package check judges the native one (see
# tests/package/check-package.sh for the two checks skipped). On ARM,
# hardening-check looks for stack clash probes with this machine's objdump,
# which cannot read ARM code: it says "unknown", which it does not count
# as a failure.
unpacked="$work/unpacked"
for arch in amd64 arm64 armhf; do
  deb="$a/multiplication-drill_${version}_$arch.deb"
  step "$arch: lintian --pedantic reports no error and no warning" lintian --pedantic --fail-on error,warning "$deb"
  mkdir -p "$unpacked/$arch"
  dpkg-deb -x "$deb" "$unpacked/$arch"
  step "$arch: the menu entry and the AppStream data are valid, the icon at every size" \
    bash "$repository/tests/desktop/check-files.sh" "$unpacked/$arch"
  step "$arch: hardening-check finds every protection" \
    hardening-check --quiet --nofortify --nocfprotection "$unpacked/$arch/usr/games/multiplication-drill"
  step "$arch: the package is for $arch" bash -c "[[ \$(dpkg-deb -f '$deb' Architecture) == $arch ]]"
done
native="$unpacked/amd64/usr/games/multiplication-drill"
# The README sends Raspberry Pi 2 and later to the armhf package, and the
# ARMv6 Pis (1, Zero, Zero W) to the page: Debian's armhf is ARMv7.
step "the armhf program is for ARMv7 with Thumb-2, as the README says" bash -c "
  readelf -A '$unpacked/armhf/usr/games/multiplication-drill' | grep -qx '  Tag_CPU_arch: v7' &&
  readelf -A '$unpacked/armhf/usr/games/multiplication-drill' | grep -qx '  Tag_THUMB_ISA_use: Thumb-2'"
step "the packages ask for the C library their programs need" bash -c "
  for arch in amd64 arm64 armhf; do
    needed=\$(objdump -T '$unpacked'/\$arch/usr/games/multiplication-drill | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
    [[ \$(dpkg-deb -f '$a'/multiplication-drill_${version}_\$arch.deb Depends) == \"libc6 (>= \${needed#GLIBC_})\" ]] || exit 1
  done"

# The ARM programs on ARM kernels, confined, at a frozen second, against
# the native program at the same second.
step "the ARM programs play on Debian's arm64, armmp and armmp-lpae kernels as the native one does" \
  bash "$repository/tests/arm-kernels/check-arm-kernels.sh" "$a/multiplication-drill_${version}_arm64.deb" \
  "$a/multiplication-drill_${version}_armhf.deb" "$native"
# The filter's table, under qemu-user: each ARM architecture's numbers for
# the calls it allows and refuses.
for target in aarch64-linux-gnu:aarch64:arm64 arm-linux-gnueabihf:arm:armhf; do
  IFS=: read -r triplet qemu arch <<<"$target"
  filter_table() {
    "$triplet-g++" -std=c++20 -O2 -Wall -Wextra -Werror -I"$repository/src" \
      "$repository/tests/confinement/filter-table.cc" "$repository/src/console/Confinement_linux.cc" \
      -o "$work/filter-table-$arch" &&
      "qemu-$qemu" -L "/usr/$triplet" "$work/filter-table-$arch" >"$work/filter-table.log" || {
      grep -v '^ok' "$work/filter-table.log"
      return 1
    }
  }
  step "$arch: the confinement's filter allows and refuses as on x86_64, with this architecture's numbers" \
    filter_table
done

# The Windows zip.
mkdir -p "$work/windows"
windows_top="$work/windows/multiplication-drill-$version-windows-x86_64"
step "the Windows zip unpacks into one folder with the program, LISEZMOI.txt, README.txt and LICENSE.txt" bash -c "
  cd '$work/windows' && unzip -q '$a/multiplication-drill-$version-windows-x86_64.zip' &&
  [[ \$(ls '$windows_top' | tr '\n' ' ') == 'LICENSE.txt LISEZMOI.txt README.txt multiplication-drill.exe ' ]]"
step "the zipped program carries no debug sections" bash -c "
  ! x86_64-w64-mingw32-objdump -h '$windows_top/multiplication-drill.exe' | grep -q debug"
step "the zipped program carries its icon and its details" bash -c "
  wrestool -l '$windows_top/multiplication-drill.exe' | grep -q 'type=group_icon' &&
  wrestool -x --raw -t 16 '$windows_top/multiplication-drill.exe' | iconv -f UTF-16LE -t UTF-8 -c | tr '\\0' '\\n' |
    grep -qx 'Tables de multiplication'"
step "its text files have CR LF line ends" bash -c "
  for file in LISEZMOI.txt README.txt LICENSE.txt; do
    [[ \$(grep -c \$'\r\$' '$windows_top'/\$file) == \$(wc -l <'$windows_top'/\$file) ]] || exit 1
  done"
step "the zipped program plays under Wine as the Linux program does" \
  bash "$repository/tests/windows/compare-under-wine.sh" "$windows_top/multiplication-drill.exe" "$native"

# The installer's tables, as Windows Installer reads them.
msi="$a/multiplication-drill-$version-windows-x86_64.msi"
step "the installer is version $version of product \"Tables de multiplication\", with its upgrade code" bash -c "
  [[ \"\$(msiinfo export '$msi' Property | tr -d '\r' | grep -E '^(ProductName|ProductVersion|UpgradeCode|ALLUSERS)\s' | sort)\" == \
     \"\$(printf 'ALLUSERS\t1\nProductName\tTables de multiplication\nProductVersion\t$version\nUpgradeCode\t{A79B78B3-0760-4220-BA57-0932AAF6B50D}\n')\" ]]"
step "its shortcut is in the Start menu, and starts the program" bash -c "
  [[ \"\$(msiinfo export '$msi' Shortcut | tail -n +4 | cut -f2,3,5 | tr -d '\r')\" == \$'ProgramMenuFolder\tTables de multiplication\t[#Program]' ]]"
installer_packs_the_zips_files() {
  mkdir -p "$work/msi" && (cd "$work/msi" && msiextract "$msi" >/dev/null) &&
    for file in multiplication-drill.exe LISEZMOI.txt README.txt LICENSE.txt; do
      cmp "$work/msi/Tables de multiplication/$file" "$windows_top/$file" || return 1
    done
}
step "the installer packs the zip's program and texts" installer_packs_the_zips_files

# The source package, as a distribution gets it.
step "lintian --pedantic reports no error and no warning in the source package" \
  lintian --pedantic --fail-on error,warning "$a/multiplication-drill_$version.dsc"
# dpkg-source leaves out git's own files (.gitignore), as it does every
# version control system's.
source_package_is_the_commit() {
  dpkg-source --no-check -x "$a/multiplication-drill_$version.dsc" "$work/source-package" >/dev/null &&
    diff <(cd "$work/source-package" && find . -type f | sed 's,^\./,,' | sort) \
      <(git -C "$repository" ls-tree -r --name-only HEAD | grep -v -e '^\.gitignore$' -e '/\.gitignore$' | sort)
}
step "the source package unpacks into the commit's files, but git's own" source_package_is_the_commit

# The site, unpacked as a host would, played in Chromium.
mkdir -p "$work/site"
tar -xzf "$a/multiplication-drill-$version-site.tar.gz" -C "$work/site"
step "the site archive unpacks into a folder the browser games play in" \
  env SITE="$work/site/multiplication-drill-$version-site" SCREENSHOTS="$work" \
  node --test "$repository/web/test/games.test.mjs"

step "the source archive's files are 644 and its folders 755 (executables 755)" bash -c "
  ! tar -tvzf '$a/multiplication-drill-$version.tar.gz' | cut -c1-10 | grep -v -x -e '-rw-r--r--' -e '-rwxr-xr-x' -e 'drwxr-xr-x'"
step "the source archive holds the commit's files under one folder" bash -c "
  diff <(tar -tzf '$a/multiplication-drill-$version.tar.gz' | grep -v '/\$' | sed 's,^multiplication-drill-$version/,,' | sort) \
       <(git -C '$repository' ls-tree -r --name-only HEAD | sort)"

steps_summary release
