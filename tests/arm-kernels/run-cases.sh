# Plays every case on one program at the frozen second, and keeps what it
# wrote, what it said on standard error and its exit status. The same
# script runs on this machine (dash) for the expected results and in each
# ARM guest (busybox sh) for the results to compare, so both play exactly
# the same commands:
#
#   sh run-cases.sh PROGRAM CLOCK INPUTS RESULTS
#
# CLOCK is the frozen clock built for PROGRAM's architecture
# (tests/frozen-clock/). Every file INPUTS/NAME is played as standard input
# and gives RESULTS/NAME, NAME.err and NAME.status. Then, on the first
# session's input, the ends where output cannot be delivered:
#   full          standard output is /dev/full
#   closed        standard output is closed
#   reader-gone   standard output is a pipe whose reader has gone before
#                 the program writes at all
# each with .err and .status.
# shellcheck shell=sh
set -u
program=$1
clock=$2
inputs=$3
results=$4
mkdir -p "$results"

frozen() {
  env LD_PRELOAD="$clock" FROZEN_CLOCK=1767225600 "$program"
}

for input in "$inputs"/*; do
  name=${input##*/}
  frozen <"$input" >"$results/$name" 2>"$results/$name.err"
  echo $? >"$results/$name.status"
done

first=$inputs/session-0
frozen <"$first" >/dev/full 2>"$results/full.err"
echo $? >"$results/full.status"
frozen <"$first" >&- 2>"$results/closed.err"
echo $? >"$results/closed.status"

# The program's input is a named pipe, so it cannot start before the
# reader of its output has closed its end and said so; only then is its
# input opened, and the first write meets a pipe nobody reads.
fifo=$results/.input
gone=$results/.reader-gone
mkfifo "$fifo"
{
  frozen <"$fifo" 2>"$results/reader-gone.err"
  echo $? >"$results/reader-gone.status"
} | {
  exec <&-
  : >"$gone"
} &
while [ ! -e "$gone" ]; do sleep 0.05; done
cat "$first" >"$fifo"
wait
rm -f "$fifo" "$gone"
