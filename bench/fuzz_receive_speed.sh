#!/usr/bin/env bash
# fuzz_receive's speed where it spends a long run: on inputs grown to -max_len=4096.
#  1. The frame-rich set: 3 000 inputs of 4 KiB (fuzz/make_rich_inputs.py; the same seed writes
#     the same files), each run once by the fuzz target, REPEAT times: inputs a second.
#  2. With SECONDS > 0, the fuzzer from the seed corpus for that long with -max_len=4096 into a
#     fresh corpus folder: inputs a second over the run, and the exec/s of its last report.
#  3. With REPLAY set to a fuzz_receive_replay built without sanitizers (bench/, e.g.
#     build-rel/bench/fuzz_receive_replay), callgrind on the first 200 inputs of the set: the
#     instructions and the functions they go to.
# usage: bench/fuzz_receive_speed.sh [FUZZ_BINARY] [SECONDS] [REPEAT]
# FUZZ_BINARY defaults to build-fuzz/fuzz/fuzz_receive, built as .ci/run builds it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzzer="${1:-$root/build-fuzz/fuzz/fuzz_receive}"
seconds="${2:-0}"
repeat="${3:-3}"
work="${WORK:-$root/build-fuzz/speed}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

rich="$work/rich"
if [ ! -d "$rich" ]; then python3 "$root/fuzz/make_rich_inputs.py" "$rich" 3000 1; fi

# inputs a second from libFuzzer's final stats in file $1
rate() {
  awk '/stat::number_of_executed_units/ { n = $2 } END { print n }' "$1"
}

for k in $(seq "$repeat"); do
  out="$work/rich-out"
  rm -rf "$out" && mkdir -p "$out"
  log="$work/rich-$k.log"
  start=$(date +%s.%N)
  # -runs=0: the inputs are read and each run once, nothing more; new ones go to an empty folder.
  "$fuzzer" -runs=0 -max_len=4096 -print_final_stats=1 "$out" "$rich" >"$log" 2>&1
  end=$(date +%s.%N)
  units=$(rate "$log")
  awk -v n="$units" -v s="$start" -v e="$end" \
    'BEGIN { printf "frame-rich set: %d runs in %.2f s: %.0f inputs/s\n", n, e - s, n / (e - s) }'
done

if [ "$seconds" -gt 0 ]; then
  corpus="$work/corpus"
  rm -rf "$corpus" && mkdir -p "$corpus"
  log="$work/seed-run.log"
  start=$(date +%s.%N)
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$corpus" "$root/fuzz/corpus" >"$log" 2>&1
  end=$(date +%s.%N)
  units=$(rate "$log")
  awk -v n="$units" -v s="$start" -v e="$end" \
    'BEGIN { printf "seed corpus: %d runs in %.0f s: %.0f inputs/s\n", n, e - s, n / (e - s) }'
  grep -E '^#[0-9]+' "$log" | tail -1
  echo "inputs of 4 KiB in the corpus: $(find "$corpus" -type f -size 4096c | wc -l) of $(find "$corpus" -type f | wc -l)"
fi

if [ -n "${REPLAY:-}" ]; then
  few="$work/rich-200"
  rm -rf "$few" && mkdir -p "$few"
  find "$rich" -type f | sort | head -200 | xargs cp -t "$few"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$REPLAY" "$few" 2>&1 |
    grep 'refs'
  callgrind_annotate --inclusive=yes "$work/callgrind.out" | grep -E 'orvek::|Qt|malloc|free|printf|strto' |
    head -40
fi
