#!/bin/busybox sh
# The first and only process of an ARM guest booted by
# check-arm-kernels.sh, as /init in its initramfs. For each program in
# /programs/ARCH/ (with its frozen clock beside it) it:
#  - plays every case of run-cases.sh on the inputs in /inputs;
#  - starts a game on a named pipe and, while it waits for its answer,
#    keeps its confinement as /proc shows it, then ends its input and keeps
#    its exit status;
#  - plays the first session again under strace, following every call.
# Then it writes every result file to the console between "@@@ file NAME"
# and "@@@ end" lines, in base64, says "@@@ done" with the guest's uptime,
# and powers the machine off.
# shellcheck shell=sh
/bin/busybox mkdir -p /bin /proc /dev /tmp /results
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev
echo "@@@ up $(cut -d ' ' -f 1 /proc/uptime) s: $(uname -srm)"

# confined_while_waiting PROGRAM RESULTS
confined_while_waiting() {
  fifo=/tmp/waiting-input
  mkfifo "$fifo"
  "$1" <"$fifo" >/dev/null 2>&1 &
  pid=$!
  exec 3>"$fifo"
  # It has read its clock, confined itself and written its first question
  # once it sleeps in the read of its answer.
  tries=0
  until grep -q '^State:.*sleeping' "/proc/$pid/status" && grep -q '^Seccomp:.*2' "/proc/$pid/status"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || break
    sleep 0.05
  done
  grep -E '^(NoNewPrivs|Seccomp|Seccomp_filters):' "/proc/$pid/status" >"$2/proc"
  exec 3>&-
  wait "$pid"
  echo $? >"$2/proc.status"
  rm -f "$fifo"
}

for folder in /programs/*; do
  arch=${folder##*/}
  results=/results/$arch
  sh /run-cases.sh "$folder/multiplication-drill" "$folder/libfrozen-clock.so" /inputs "$results"
  confined_while_waiting "$folder/multiplication-drill" "$results"
  strace -f -q -o "$results/strace" -E LD_PRELOAD="$folder/libfrozen-clock.so" -E FROZEN_CLOCK=1767225600 \
    "$folder/multiplication-drill" </inputs/session-0 >"$results/strace-session" 2>"$results/strace-session.err"
  echo $? >"$results/strace-session.status"
done

cd /results || exit 1
for file in $(find . -type f | sort); do
  echo "@@@ file ${file#./}"
  base64 "$file"
  echo "@@@ end"
done
echo "@@@ done $(cut -d ' ' -f 1 /proc/uptime) s"
poweroff -f
