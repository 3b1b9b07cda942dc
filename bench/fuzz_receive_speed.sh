#!/usr/bin/env bash
# fuzz_receive's speed where a long run spends its time: on inputs grown to -max_len=4096.
#  1. The frame-rich set: 3 000 inputs of 4 KiB (fuzz/make_rich_inputs.py; the same seed writes
#     the same files), each run once by the fuzz target (-runs=0), REPEAT times: inputs a second.
#  2. With SECONDS > 0, the fuzzer for that long with -max_len=4096, from START (default the seed
#     corpus; a corpus left by a long run, such as build-fuzz/corpus, starts it at its steady
#     state) into a fresh corpus folder: inputs a second over the whole run, and over the part
#     after the inputs may have grown to 4 KiB (libFuzzer's "lim: 4096"; its times are taken from
#     the runs and the running average each status line gives). With SEED set, libFuzzer's
#     -seed: two builds of the same target then run the same inputs, one after another, as long
#     as their coverage is the same, so their speeds compare.
#  3. With REPLAY set to a fuzz_receive_replay built without sanitizers (bench/, e.g.
#     build-rel/bench/fuzz_receive_replay), callgrind on the first 200 inputs of the set: the
#     instructions and the functions they go to.
# usage: bench/fuzz_receive_speed.sh [FUZZ_BINARY] [SECONDS] [REPEAT]
# FUZZ_BINARY defaults to build-fuzz/fuzz/fuzz_receive, built as .ci/run builds it; WORK (default
# build-fuzz/speed) holds the set, the logs and the corpora.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzzer="${1:-$root/build-fuzz/fuzz/fuzz_receive}"
seconds="${2:-0}"
repeat="${3:-3}"
work="${WORK:-$root/build-fuzz/speed}"
start="${START:-$root/fuzz/corpus}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$work"

rich="$work/rich"
if [ ! -d "$rich" ]; then python3 "$root/fuzz/make_rich_inputs.py" "$rich" 3000 1; fi

units() {
  awk '/stat::number_of_executed_units/ { n = $2 } END { print n }' "$1"
}

for k in $(seq "$repeat"); do
  out="$work/rich-out"
  rm -rf "$out" && mkdir -p "$out"
  log="$work/rich-$k.log"
  t0=$(date +%s.%N)
  # -runs=0: the inputs are read and each run once (one that finds something new once more, for
  # the leak check), nothing more; new ones go to an empty folder.
  "$fuzzer" -runs=0 -max_len=4096 -print_final_stats=1 "$out" "$rich" >"$log" 2>&1
  t1=$(date +%s.%N)
  awk -v n="$(units "$log")" -v s="$t0" -v e="$t1" \
    'BEGIN { printf "frame-rich set: %d runs in %.2f s: %.0f inputs/s\n", n, e - s, n / (e - s) }'
done

if [ "$seconds" -gt 0 ]; then
  corpus="$work/corpus"
  rm -rf "$corpus" && mkdir -p "$corpus"
  log="$work/run.log"
  t0=$(date +%s.%N)
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 ${SEED:+-seed="$SEED"} \
    -artifact_prefix="$work/" "$corpus" "$start" >"$log" 2>&1
  t1=$(date +%s.%N)
  awk -v n="$(units "$log")" -v s="$t0" -v e="$t1" \
    'BEGIN { printf "whole run: %d runs in %.0f s: %.0f inputs/s\n", n, e - s, n / (e - s) }'
  # Each status line: "#RUNS ... lim: L exec/s: AVERAGE", so it stood at RUNS / AVERAGE seconds.
  awk '/^#[0-9]+/ && / lim: 4096 / {
         n = substr($1, 2) + 0
         for (i = 1; i < NF; ++i) if ($i == "exec/s:") e = $(i + 1) + 0
         if (e == 0) next
         t = n / e
         if (!seen) { n0 = n; t0 = t; seen = 1 }
         n1 = n; t1 = t
       }
       END {
         if (seen && t1 > t0)
           printf "inputs up to 4 KiB: %d runs in %.0f s: %.0f inputs/s\n", n1 - n0, t1 - t0,
                  (n1 - n0) / (t1 - t0)
         else
           print "inputs up to 4 KiB: not reached"
       }' "$log"
  grep -E '^#[0-9]+' "$log" | tail -1
fi

if [ -n "${REPLAY:-}" ]; then
  few="$work/rich-200"
  rm -rf "$few" && mkdir -p "$few"
  find "$rich" -type f | sort | head -200 | xargs cp -t "$few"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$REPLAY" "$few" 2>&1 |
    grep 'refs'
  callgrind_annotate --inclusive=yes "$work/callgrind.out" |
    grep -E 'orvek::|QString|QArrayData|malloc|free|printf|strto' | head -40
fi
