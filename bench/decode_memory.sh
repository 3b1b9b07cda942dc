#!/usr/bin/env bash
# orvek-decode's memory from outside, on inputs that are long or never end.
#
#   bench/decode_memory.sh [build folder] [seconds] [megabytes]     (defaults: build 60 50)
#
# 1. /dev/zero, an input that never ends, under an address-space limit of 256 MiB (prlimit --as):
#    VmRSS every 5 s for the given seconds, and the bytes read so far (rchar of /proc/PID/io).
#    A decoder that kept what it read would run out of memory within seconds.
# 2. --chunk 1 on a file of that many megabytes of simulated frames (orvek-sim --capture, the
#    received bytes only), and the same file without --chunk: peak RSS and time (GNU time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
megabytes="${3:-50}"
decode="$build/tools/orvek-decode"
sim="$build/sim/orvek-sim"
for t in "$decode" "$sim"; do
  [ -x "$t" ] || { echo "decode_memory.sh: build $t first" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "decode_memory.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/orvek-decode-memory.XXXXXX")"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

echo "/dev/zero under prlimit --as=256MiB:"
prlimit --as=268435456 "$decode" /dev/zero >/dev/null 2>"$work/zero.err" &
pid=$!
for ((t = 5; t <= seconds; t += 5)); do
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "  ended early:"; cat "$work/zero.err"; exit 1; }
  rss="$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"
  read_bytes="$(awk '/^rchar/ {print $2}' "/proc/$pid/io")"
  echo "  t=${t}s rss_kb=$rss read_mb=$((read_bytes / 1048576))"
done
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# The received bytes of a capture of simulated frames, repeated up to the size asked for.
"$sim" --capture "$work/frames.cap" --frames 200 --adapter ftdi --seed 1 >/dev/null 2>&1
awk '$2 == "rx" {print $3}' "$work/frames.cap" | xxd -r -p >"$work/frames.bin"
: >"$work/input.bin"
while [ "$(stat -c %s "$work/input.bin")" -lt $((megabytes * 1048576)) ]; do
  cat "$work/frames.bin" "$work/frames.bin" "$work/frames.bin" "$work/frames.bin" >>"$work/input.bin"
done
echo "$(stat -c %s "$work/input.bin") bytes of frames:"
for args in "--chunk 1" ""; do
  # shellcheck disable=SC2086
  /usr/bin/time -f "  ${args:-whole file}: max_rss_kb=%M seconds=%e" "$decode" $args "$work/input.bin" \
    2>&1 >"$work/out.jsonl" | grep max_rss
  echo "    $(wc -l <"$work/out.jsonl") JSON lines"
done
