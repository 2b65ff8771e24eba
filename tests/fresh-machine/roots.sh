# Fresh, minimal Debian 12 root file systems (debootstrap --variant=minbase,
# nothing installed but apt), for the checks that must start where a new
# machine or a distribution's build daemon starts. Sourced, after setting
# repository (this checkout), by a script run as root (it stops the
# script otherwise); the base root is kept in $DRILL_FRESH_CACHE (default
# /var/cache/multiplication-drill). Then:
#   build_base     builds the base root once, into $base, from the mirror
#                  this machine's own apt sources use; safe when several
#                  checks ask at once (the first builds, the others wait)
#   prepare_root   a fresh copy of the base in $root (inside $work), with a
#                  clean clone of the repository in
#                  /root/multiplication-drill and the virtual file systems
#                  mounted
#   clean_up       unmounts and removes the copy (also on exit)
#   run_logs NAME  a logs folder of this run's own; keep_logs NAME FOLDER
#                  keeps it as $cache/NAME at the end
# shellcheck shell=bash
: "${repository:?set repository before sourcing roots.sh}"
if [[ $(id -u) -ne 0 ]]; then
  echo "$(basename "$0") builds root file systems and chroots into them: run it as root" >&2
  exit 1
fi
cache=${DRILL_FRESH_CACHE:-/var/cache/multiplication-drill}
suite=bookworm
base="$cache/$suite-minbase"

# The first "deb" source for a suite (default: $suite) in this machine's
# apt sources, in either format: one-line (sources.list) or deb822
# (*.sources).
mirror_from_apt_sources() {
  local suite=${1:-$suite}
  local one_line=() deb822=() file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] && one_line+=("$file")
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] && deb822+=("$file")
  done
  if ((${#one_line[@]})); then
    grep -hE '^[[:space:]]*deb[[:space:]]' "${one_line[@]}" |
      sed -E 's/\[[^]]*\]//' | awk -v suite="$suite" '$3 == suite { print $2; exit }' || true
  fi
  if ((${#deb822[@]})); then
    awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) { types = " " substr($i, 7) " " }
          if ($i ~ /^URIs:/) { uris = substr($i, 6) }
          if ($i ~ /^Suites:/) { suites = " " substr($i, 8) " " }
        }
        if (types ~ /[[:space:]]deb[[:space:]]/ && suites ~ "[[:space:]]" suite "[[:space:]]") {
          split(uris, first, " "); print first[1]; exit
        }
      }' "${deb822[@]}"
  fi
}

build_base() {
  [[ -d "$base" ]] && return
  mkdir -p "$cache"
  # One builder at a time, whoever asks: the others wait on the lock, then
  # find the base there. The lock goes with the process that holds it,
  # however it ends.
  local lock
  exec {lock}>"$cache/$suite-minbase.lock"
  flock "$lock"
  if [[ -d "$base" ]]; then
    exec {lock}>&-
    return
  fi
  local mirror
  mirror=$(mirror_from_apt_sources | head -n 1) || true
  if [[ -z "$mirror" ]]; then
    echo "No '$suite' source in this machine's apt sources to take a mirror from" >&2
    return 1
  fi
  echo "Building the base root file system from $mirror (kept in $base)"
  rm -rf --one-file-system "$base.partial"
  debootstrap --variant=minbase "$suite" "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    tail -n 20 "$cache/debootstrap.log" >&2
    exec {lock}>&-
    return 1
  }
  # Renamed only once whole, so a run that was cut short is never reused.
  mv "$base.partial" "$base"
  exec {lock}>&-
}

# run_logs NAME: prints a folder of this run's own for NAME's logs, which
# the run judges by; at its end (keep_logs) they replace $cache/NAME, where
# the last run's logs are kept to be read. Two runs at once never read
# each other's.
run_logs() {
  mkdir -p "$cache"
  mktemp -d "$cache/$1.XXXXXX"
}
keep_logs() {  # keep_logs NAME FOLDER
  rm -rf "${cache:?}/$1" && mv -T "$2" "$cache/$1" || true
}

work=""
root=""
mounted=()
# Unmounts what was mounted, innermost first; removes the copy only once
# nothing is mounted in it any more, so that /dev is never reached through
# it.
clean_up() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
  if [[ -n "$work" ]]; then
    if grep -qF " $work/" /proc/self/mounts; then
      echo "Still mounted under $work: left in place" >&2
    else
      rm -rf --one-file-system "$work"
    fi
    work=""
  fi
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# prepare_root: a fresh copy of the base in $work/root, with a clean clone
# of the repository in /root/multiplication-drill and the system's virtual
# file systems mounted, as a new machine has them.
prepare_root() {
  work=$(mktemp -d /var/tmp/drill-fresh-machine.XXXXXX)
  root="$work/root"
  cp -a "$base" "$root"
  # The copy stands in this machine's network: its name server, and the
  # certificate authorities added here (a network that inspects TLS needs
  # them; the system takes them in when ca-certificates is installed).
  # The sources of every installed Debian 12, not debootstrap's one: the
  # point release's updates and the security archive, where the browsers'
  # current versions are.
  local mirror security
  mirror=$(mirror_from_apt_sources | head -n 1)
  security=$(mirror_from_apt_sources "$suite-security" | head -n 1)
  printf 'deb %s %s main\n' "$mirror" "$suite" "$mirror" "$suite-updates" \
    "${security:-http://deb.debian.org/debian-security}" "$suite-security" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  git clone --quiet --no-hardlinks "$repository" "$root/root/multiplication-drill"
  local point
  for point in /proc /sys /dev /dev/pts; do
    mount --bind "$point" "$root$point"
    mounted+=("$root$point")
  done
  # Shared memory of its own, writable by every user, as a new machine's.
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  mounted+=("$root/dev/shm")
}

