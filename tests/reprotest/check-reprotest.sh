#!/usr/bin/env bash
# shellcheck disable=SC2154 # work, root and cache are set by roots.sh
# reprotest, the reproducible-builds project's tester, on the package build
# (dpkg-buildpackage) and on the site build (web/build-site.sh), each built
# twice in a fresh, minimal Debian 12 root (tests/fresh-machine/roots.sh)
# with its null server, the second build varied against the first in
# every way reprotest knows:
#   build_path     the sources' folder
#   user_group     the builder: root, then the user "builder"
#   umask          022, then 002
#   locales        the locale and the language
#   timezone       the time zone
#   fileordering   the order in which the file system lists a folder
#                  (disorderfs)
#   time           the clock, moved ahead by faketime
#   environment, home, exec_path, kernel (uname), num_cpus, aslr,
#   domain_host (host and domain names)
# Both builds of each must give the same bytes. The package is built with
# nocheck: its tests run in the other checks, and do not make its bytes.
#
#   bash tests/reprotest/check-reprotest.sh
#
# Needs root and debootstrap. The logs, and what reprotest keeps of a
# build that differs, are kept in $DRILL_FRESH_CACHE/reprotest/ (default
# /var/cache/multiplication-drill/). Prints "reprotest: N passed, M failed".
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/fresh-machine/roots.sh"
source "$repository/tests/steps.sh"

build_base
prepare_root
logs=$(run_logs reprotest)
trap 'clean_up; keep_logs reprotest "$logs"' EXIT
sources=/root/multiplication-drill
# reprotest changes the builder and the host name through "sudo -h
# localhost", and sudo runs a command for a named host only when it is the
# machine's own name (since CVE-2025-32462's fix). So the root runs in a
# host name space of its own, named localhost, which its /etc/hosts
# resolves (debootstrap writes none); this machine's name is left alone.
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
# disorderfs, which shuffles the order of a folder's entries, is a FUSE
# file system that reprotest mounts as the builder: it needs /dev/fuse
# open to every user, as Debian makes it (this machine's may be root's
# only), and /etc/mtab, as reprotest's own preset makes them. The root's
# /dev/fuse is a node of the check's own, bound over it in a mount name
# space of the root's own, where the root's /dev is made private first, so
# this machine's /dev stays as it is. Every mount made there stays
# there, unless / cannot be made private: inside a chroot, as CI may run,
# / is no mount point, and unshare must leave it as it is.
propagation=private
unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
fuse="$work/fuse"
mknod -m 0666 "$fuse" c 10 229
ln -sf ../proc/self/mounts "$root/etc/mtab"

# in_root COMMAND: COMMAND in the root, as root, in the sources, with the
# clean environment of a new login.
in_root() {
  unshare --uts --mount --propagation "$propagation" -- /bin/sh -c \
    'mount --make-rprivate "$2/dev" && hostname localhost && mount --bind "$1" "$2/dev/fuse" && shift 2 && exec "$@"' \
    in_root "$fuse" "$root" \
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LC_ALL=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd $sources && $*"
}

# What reprotest's own Debian preset installs for its variations, the
# package's Build-Depends, and what the site's build needs.
step "the root gets reprotest, what it varies with, and both builds' dependencies" logged setup in_root \
  "apt-get -q update && export DEBIAN_FRONTEND=noninteractive &&
   apt-get -q install -y --no-install-recommends build-essential reprotest diffoscope-minimal \
     disorderfs faketime locales-all sudo util-linux &&
   apt-get -q build-dep -y --no-install-recommends -Pnocheck ./ &&
   bash scripts/setup.sh web &&
   useradd --create-home builder"

variations=(--vary=+all "--vary=user_group.available+=builder:builder" --vary=domain_host.use_sudo=1)

# reproduces NAME FOLDER COMMAND ARTIFACTS: reprotest builds FOLDER (in the
# root) twice with COMMAND, the second time varied, and compares ARTIFACTS;
# it says what it varied and what it found. FOLDER is handed to the
# builder whole, so everything the build writes must be inside it.
reproduces() {
  local name=$1 folder=$2 command=$3 artifacts=$4 status=0
  in_root "cd $folder && reprotest --verbosity=2 ${variations[*]} --store-dir=/build/$name-store --min-cpus=1 \
    -c '$command' . '$artifacts' -- null" >"$logs/$name.log" 2>&1 || status=$?
  # What the second build varied, in reprotest's words, and the user it
  # built as.
  grep -E '^INFO:reprotest.build:[A-Z_]+ variation: ' "$logs/$name.log" | sed 's/^INFO:reprotest.build:/    /' | sort -u
  grep -m 1 -oE 'sudo -h localhost -E -u [a-z]+ -g [a-z]+ env' "$logs/$name.log" | sed 's/^/    USER_GROUP: /'
  sed -n '/^Reproduction successful/,$p; /^Reproduction failed/,$p' "$logs/$name.log" | grep -v '^=*$' | sed 's/^/    /'
  if ((status != 0)); then
    tail -n 40 "$logs/$name.log" | sed 's/^/    /'
    cp -r "$root/build/$name-store" "$logs/" 2>/dev/null || true
  fi
  return "$status"
}
# dpkg-buildpackage writes the packages beside the sources' folder: the
# package's folder holds a copy of the sources, and gets the packages.
mkdir -p "$root/build/package"
cp -a "$root$sources" "$root/build/package/multiplication-drill"
step "the package build gives the same bytes however it varies" \
  reproduces package /build/package \
  'cd multiplication-drill && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign -b -Pnocheck' '*.deb'
step "the site build gives the same bytes however it varies" \
  reproduces site "$sources" 'bash web/build-site.sh' 'build-web/site/*'

clean_up
steps_summary reprotest
