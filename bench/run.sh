#!/usr/bin/env bash
# Builds the release program and measures it on the reference workload:
# the clock frozen at 2026-01-01 00:00:00 UTC, standard input a file that
# answers all 1000 questions (every other one right), standard output a
# file. Prints one table; then runs the micro-benchmarks.
#
#   bash bench/run.sh            table and micro-benchmarks
#   bash bench/run.sh --table    table only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$root/scripts/setup.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRILL_TESTS=OFF -DDRILL_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
drill="$build/multiplication-drill"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 -o "$work/empty" "$work/empty.c"
empty="$work/empty"

# The frozen clock reading is the seed; the questions follow from it.
seed=1767225600
awk -v state="$seed" 'BEGIN {
  m = 4294967296
  for (i = 0; i < 1000; i++) {
    state = (state * 214013 + 2531011) % m; a = int(int(state / 65536) % 32768 * 8 / 32767) + 5
    state = (state * 214013 + 2531011) % m; b = int(int(state / 65536) % 32768 * 11 / 32767) + 2
    print (i % 2 == 0) ? a * b : a * b + 1
  }
}' >"$work/answers"
printf '1000\n0\n' >"$work/stop"

frozen_clock=$(bash "$root/tests/frozen-clock/frozen-clock.sh" "$build")
frozen=(env LD_PRELOAD="$frozen_clock" FROZEN_CLOCK="$seed")

"${frozen[@]}" "$drill" <"$work/answers" >"$work/out"
right=$(grep -c "C'est juste" "$work/out" || true)
if [[ "$right" != 500 ]]; then
  echo "workload check failed: $right right answers, expected 500" >&2
  exit 1
fi

# System calls of the program itself (the loader's for the preloaded clock
# would count too, so these runs read the real clock: same calls, per kind).
strace -o "$work/calls" "$drill" <"$work/answers" >/dev/null
writes=$(grep -c '^write(1,' "$work/calls")
reads=$(grep -c '^read(0,' "$work/calls")
others=$(grep -vcE '^(write\(1,|read\(0,|\+\+\+)' "$work/calls")
strace -o "$work/calls-stop" "$drill" <"$work/stop" >/dev/null
others_stop=$(grep -vcE '^(write\(1,|read\(0,|\+\+\+)' "$work/calls-stop")

instructions() {  # instructions of one run: input file, then the command
  local input=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$input" >/dev/null 2>"$work/cg"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg"
}
empty_ir=$(instructions /dev/null "$empty")
start_ir=$(instructions "$work/stop" "$drill")
# Both runs under the frozen clock, whose library's own start-up cost cancels
# out in the difference. Valgrind passes the preload on to the program.
full_ir=$(LD_PRELOAD="$frozen_clock" FROZEN_CLOCK="$seed" instructions "$work/answers" "$drill")
stop_ir=$(LD_PRELOAD="$frozen_clock" FROZEN_CLOCK="$seed" instructions "$work/stop" "$drill")

allocations() {
  valgrind --tool=memcheck "$@" >/dev/null 2>"$work/mc"
  sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$work/mc"
}
empty_allocs=$(allocations "$empty" <"$work/answers")
drill_allocs=$(allocations "$drill" <"$work/answers")

peak() {  # median peak resident set in KiB over 31 runs: input, command
  local input=$1
  shift
  for _ in $(seq 31); do
    /usr/bin/time -f %M -o "$work/rss" "$@" <"$input" >/dev/null
    cat "$work/rss"
  done | sort -n | sed -n 16p
}
empty_rss=$(peak "$work/answers" "$empty")
drill_rss=$(peak "$work/answers" "$drill")

hyperfine --warmup 50 --runs 500 --style none --export-json "$work/times.json" \
  "$drill <$work/answers >$work/out" "$empty <$work/answers >$work/out" >/dev/null 2>&1
read -r drill_median empty_median < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["median"], r[1]["median"])' "$work/times.json")

python3 - "$writes" "$reads" "$others" "$others_stop" "$empty_ir" "$start_ir" "$full_ir" "$stop_ir" \
  "$empty_allocs" "$drill_allocs" "$empty_rss" "$drill_rss" "$drill_median" "$empty_median" <<'PY'
import sys
(writes, reads, others, others_stop, empty_ir, start_ir, full_ir, stop_ir,
 empty_allocs, drill_allocs, empty_rss, drill_rss, drill_t, empty_t) = sys.argv[1:]
i = int
rows = [
    ("write(1) calls, 1000 questions", writes),
    ("read(0) calls, 1000 questions", reads),
    ("other calls, 1000 questions / stop at once", f"{others} / {others_stop}"),
    ("instructions, empty C program", f"{i(empty_ir):,}"),
    ("instructions, stop at the first question", f"{i(start_ir):,} ({i(start_ir)/i(empty_ir):.3f}x)"),
    ("instructions per question", f"{(i(full_ir)-i(stop_ir))/1000:.0f}"),
    ("heap allocations, empty C / drill", f"{empty_allocs} / {drill_allocs}"),
    ("peak resident KiB (median of 31), empty C / drill", f"{empty_rss} / {drill_rss} ({i(drill_rss)/i(empty_rss)-1:+.1%})"),
    ("wall time median, empty C / drill (ms)", f"{float(empty_t)*1e3:.3f} / {float(drill_t)*1e3:.3f} ({float(drill_t)/float(empty_t):.2f}x)"),
]
width = max(len(r[0]) for r in rows)
print(f"| {'measure'.ljust(width)} | value |")
print(f"|{'-'*(width+2)}|-------|")
for name, value in rows:
    print(f"| {name.ljust(width)} | {value} |")
PY

if [[ "${1:-}" != "--table" ]]; then
  "$build/bench/drill_bench" --benchmark_min_time=0.2
fi
