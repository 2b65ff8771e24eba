#!/usr/bin/env bash
# Plays the ARM packages' programs on ARM kernels: Debian's own, booted
# under QEMU's full-system emulation of the "virt" board, so that the
# programs run confined by their seccomp filter as on a Raspberry Pi
# (under qemu-user the kernel is this machine's, and the filter never
# runs). The guests:
#
#   arm64 kernel (linux-image-arm64), Cortex-A53    the arm64 program, and the
#                                                   armhf one (a 32-bit system
#                                                   on a 64-bit kernel)
#   armmp kernel (linux-image-armmp), Cortex-A15    the armhf program
#   armmp-lpae kernel (linux-image-armmp-lpae)      the armhf program
#
# Each guest boots an initramfs made here from Debian's packages of its
# architecture, taken with apt-get download and unpacked (nothing is
# installed): the kernel its metapackage names today, busybox-static,
# strace and the C library; with the programs from the packages, each
# with the frozen clock built for it, the inputs and guest-init.sh as its
# /init. In every guest, for every program:
#  - every session of tests/sessions.sh, and a word as an answer, is the
#    native program's byte for byte at the same frozen second, with the
#    same exit status (run-cases.sh plays both);
#  - output to /dev/full, a closed output and a reader that has gone end
#    with the native program's status;
#  - a game waiting for its answer shows NoNewPrivs 1, Seccomp 2 (filter)
#    and one filter in /proc, and ends with status 0 when its input ends;
#  - the whole first session under strace: no call refused (EPERM), no
#    SIGSYS, the same transcript.
#
#   bash tests/arm-kernels/check-arm-kernels.sh ARM64_DEB ARMHF_DEB NATIVE_PROGRAM
#
# Needs qemu-system-arm, cpio, the cross compilers (for the frozen clock)
# and apt's lists for arm64 and armhf (scripts/setup.sh cross-arm64 and
# cross-armhf add them). Each guest's console is kept in its work folder
# and its results are printed; prints "arm kernels: N passed, M failed".
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
repository=$(cd "$here/../.." && pwd)
arm64_deb=$(realpath "${1:?usage: check-arm-kernels.sh ARM64_DEB ARMHF_DEB NATIVE_PROGRAM}")
armhf_deb=$(realpath "${2:?usage: check-arm-kernels.sh ARM64_DEB ARMHF_DEB NATIVE_PROGRAM}")
native=$(realpath "${3:?usage: check-arm-kernels.sh ARM64_DEB ARMHF_DEB NATIVE_PROGRAM}")

work=$(mktemp -d "${TMPDIR:-/tmp}/drill-arm-kernels.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$repository/tests/steps.sh"
source "$repository/tests/sessions.sh"

declare -A triplet=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A debs=([arm64]="$arm64_deb" [armhf]="$armhf_deb")

# download FOLDER PACKAGE:ARCH...: the packages' .deb files into FOLDER,
# as apt would install them today.
download() {
  local folder=$1
  shift
  mkdir -p "$folder" &&
    (cd "$folder" && apt-get -q download "$@" 2>&1 | grep -v -e '^Get:' -e 'unsandboxed as root') || true
  local package
  for package in "$@"; do
    compgen -G "$folder/${package%%:*}_*_${package#*:}.deb" >/dev/null || {
      echo "    apt-get download $package gave no package" >&2
      return 1
    }
  done
}

# The inputs: every session, and a word where a number should be.
inputs="$work/inputs"
mkdir -p "$inputs"
for i in "${!SESSION_NAMES[@]}"; do
  # shellcheck disable=SC2059
  printf "${SESSION_LINUX_INPUTS[i]}" >"$inputs/session-$i"
done
printf '40\nquarante\n' >"$inputs/word"
case_name() {
  case $1 in
    session-*) echo "${SESSION_NAMES[${1#session-}]}" ;;
    word) echo "a word as an answer" ;;
  esac
}

# What the native program does with each case, at the same frozen second.
mkdir -p "$work/native"
native_clock=$(bash "$repository/tests/frozen-clock/frozen-clock.sh" "$work/native")
sh "$here/run-cases.sh" "$native" "$native_clock" "$inputs" "$work/expected"

# program_folder ARCH: the packaged program and its frozen clock, in
# $work/programs/ARCH/.
program_folder() {
  local arch=$1 folder="$work/programs/$1"
  [[ -d "$folder" ]] && return 0
  mkdir -p "$folder" "$work/unpacked-$arch" &&
    dpkg-deb -x "${debs[$arch]}" "$work/unpacked-$arch" &&
    cp "$work/unpacked-$arch/usr/games/multiplication-drill" "$folder/" &&
    CC=${triplet[$arch]}-gcc bash "$repository/tests/frozen-clock/frozen-clock.sh" "$folder" >/dev/null
}

# kernel ARCH METAPACKAGE FOLDER: the kernel that METAPACKAGE depends on
# today, as FOLDER/vmlinuz; its version in FOLDER/version.
kernel() {
  local arch=$1 metapackage=$2 folder=$3 image
  download "$folder" "$metapackage:$arch" || return 1
  image=$(dpkg-deb -f "$folder/${metapackage}_"*"_$arch.deb" Depends | grep -o '^linux-image-[^ ,]*')
  download "$folder" "$image:$arch" || return 1
  dpkg-deb --fsys-tarfile "$folder/${image}_"*"_$arch.deb" | tar -xf - -C "$folder" --wildcards './boot/vmlinuz-*' &&
    mv "$folder"/boot/vmlinuz-* "$folder/vmlinuz" &&
    echo "$image $(dpkg-deb -f "$folder/${image}_"*"_$arch.deb" Version)" >"$folder/version"
}

# initramfs KERNEL_ARCH FOLDER PROGRAM_ARCH...: FOLDER/initramfs.gz, a root
# with busybox and strace of the kernel's architecture, the C library of
# each program's architecture, the programs, the inputs and the init.
initramfs() {
  local kernel_arch=$1 folder=$2 root="$2/root" arch deb
  shift 2
  local libraries=()
  for arch in "$@"; do libraries+=("libc6:$arch"); done
  download "$folder/debs" "busybox-static:$kernel_arch" "strace:$kernel_arch" "${libraries[@]}" || return 1
  mkdir -p "$root"
  for deb in "$folder"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root" || return 1
  done
  # What none of the guest's programs reads.
  rm -rf "${root:?}/usr/share" "${root:?}"/usr/lib/*/gconv "${root:?}/etc"
  for arch in "$@"; do
    program_folder "$arch" || return 1
    mkdir -p "$root/programs" && cp -r "$work/programs/$arch" "$root/programs/"
  done
  cp -r "$inputs" "$root/inputs"
  cp "$here/run-cases.sh" "$root/run-cases.sh"
  install -m 0755 "$here/guest-init.sh" "$root/init"
  (cd "$root" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) | gzip -1 >"$folder/initramfs.gz"
}

# boot FOLDER QEMU...: boots FOLDER's kernel and initramfs, its console in
# FOLDER/console; then every result file in FOLDER/results/. The guest
# powers itself off; ten minutes is far beyond what it needs.
boot() {
  local folder=$1 started status=0
  shift
  started=$(date +%s%N)
  timeout --kill-after=10 600 "$@" -m 512 -smp 1 -display none -monitor none -nic none -no-reboot \
    -serial "file:$folder/console" -kernel "$folder/vmlinuz" -initrd "$folder/initramfs.gz" \
    -append "console=ttyAMA0 quiet loglevel=1 rdinit=/init panic=-1" </dev/null || status=$?
  awk -v started="$started" -v ended="$(date +%s%N)" 'BEGIN { printf "%.1f\n", (ended - started) / 1e9 }' >"$folder/seconds"
  tr -d '\r' <"$folder/console" >"$folder/console.txt"
  awk -v results="$folder/results" '
    /^@@@ file / { file = results "/" substr($0, 10); system("mkdir -p \"$(dirname \"" file "\")\""); printf "" >file; next }
    /^@@@ end$/ { close(file); file = ""; next }
    file != "" { print >>file }' "$folder/console.txt"
  local encoded
  for encoded in $(cd "$folder/results" 2>/dev/null && find . -type f); do
    base64 -d "$folder/results/$encoded" >"$folder/results/$encoded.bytes" &&
      mv "$folder/results/$encoded.bytes" "$folder/results/$encoded"
  done
  ((status == 0)) && grep -q '^@@@ done ' "$folder/console.txt" || {
    echo "    QEMU's status $status; the console's last lines:"
    tail -n 20 "$folder/console.txt" | sed 's/^/    /'
    return 1
  }
}

# same_case GOT EXPECTED NAME: one case's output, standard error and status
# are the native program's. The ends where output cannot be delivered
# (full, closed, reader-gone) keep no output, only the other two.
same_case() {
  local got=$1 expected=$2 name=$3 part
  for part in "$name" "$name.err" "$name.status"; do
    [[ -e "$expected/$part" ]] || continue
    cmp -s "$expected/$part" "$got/$part" || {
      echo "    $part differs from the native program's:"
      cmp "$expected/$part" "$got/$part" 2>&1 | head -n 2 | sed 's/^/      /'
      return 1
    }
  done
}

confined_while_waiting() {
  local got=$1
  sed 's/^/    /' "$got/proc"
  grep -qx $'NoNewPrivs:\t1' "$got/proc" && grep -qx $'Seccomp:\t2' "$got/proc" &&
    grep -qx $'Seccomp_filters:\t1' "$got/proc" && [[ $(<"$got/proc.status") == 0 ]]
}

under_strace() {
  local got=$1
  # strace shares the program's standard error. The arm64 strace warns
  # once that it shows a 32-bit program's structures in less detail.
  grep -v -e '^strace: WARNING: Proper structure decoding for this personality is not supported' -e '^$' \
    "$got/strace-session.err" >"$got/strace-session.program-err"
  cmp -s "$work/expected/session-0" "$got/strace-session" &&
    [[ ! -s "$got/strace-session.program-err" && $(<"$got/strace-session.status") == 0 ]] || {
    echo "    under strace: status $(<"$got/strace-session.status"), not the native transcript; strace said:"
    head -n 5 "$got/strace-session.err" "$got/strace" 2>/dev/null | sed 's/^/      /'
    return 1
  }
  echo "    $(grep -c . "$got/strace") calls and events: $(sed -E 's/^[0-9]+ +//' "$got/strace" | grep -o '^[a-z_0-9]*(' | sort | uniq -c | awk '{ printf "%s %s, ", $2, $1 }' | tr -d '(' | sed 's/, $//')"
  if grep -E 'EPERM|SIGSYS|killed by' "$got/strace"; then
    return 1
  fi
  tail -n 1 "$got/strace" | grep -q '+++ exited with 0 +++'
}

# guest NAME KERNEL_ARCH METAPACKAGE "QEMU..." PROGRAM_ARCH...
guest() {
  local name=$1 kernel_arch=$2 metapackage=$3 qemu=$4 folder="$work/$1"
  shift 4
  local program_archs=("$@")
  mkdir -p "$folder"
  prepared() {
    kernel "$kernel_arch" "$metapackage" "$folder" && initramfs "$kernel_arch" "$folder" "${program_archs[@]}"
  }
  # Nothing else can be judged where these fail.
  passes "$name: $metapackage's kernel and an initramfs of Debian's $kernel_arch packages" prepared || return 0
  # shellcheck disable=SC2086
  passes "$name: $(cut -d ' ' -f 1 "$folder/version") boots, plays and powers off" boot "$folder" $qemu || return 0
  grep -e '^@@@ up' -e '^@@@ done' "$folder/console.txt" | sed 's/^/    /'
  echo "    $(cat "$folder/seconds") s from QEMU's start to its end"
  local arch got input case
  for arch in "${program_archs[@]}"; do
    got="$folder/results/$arch"
    for input in "$inputs"/*; do
      case=${input##*/}
      step "$name, $arch program: $(case_name "$case")" same_case "$got" "$work/expected" "$case"
    done
    for case in full closed reader-gone; do
      step "$name, $arch program: $case output ends with status $(<"$work/expected/$case.status"), as natively" \
        same_case "$got" "$work/expected" "$case"
    done
    step "$name, $arch program: confined while it waits (NoNewPrivs 1, Seccomp 2, one filter), status 0 at the end of input" \
      confined_while_waiting "$got"
    step "$name, $arch program: a whole game under strace, no call refused, no SIGSYS" under_strace "$got"
  done
}

guest "arm64 kernel" arm64 linux-image-arm64 "qemu-system-aarch64 -M virt -cpu cortex-a53" arm64 armhf
guest "armmp kernel" armhf linux-image-armmp "qemu-system-arm -M virt -cpu cortex-a15" armhf
guest "armmp-lpae kernel" armhf linux-image-armmp-lpae "qemu-system-arm -M virt,highmem=off -cpu cortex-a15" armhf

steps_summary "arm kernels"
