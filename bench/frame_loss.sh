#!/usr/bin/env bash
# Frames lost per USB adapter model, the receive handler's earlier rule (10 ms after a burst's
# first piece) beside its quiet-line rule: first offline, 10 000 frames a model in simulated time;
# then live, S seconds a model and rule into the offscreen window, first as the machine is, then
# with both cores kept busy by two `yes`. One line of figures per row.
#
#   bench/frame_loss.sh [build folder] [seconds] [frames]     (defaults: build 120 10000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-120}"
frames="${3:-10000}"
program="$build/bench/frame_loss"
[ -x "$program" ] || { echo "frame_loss.sh: build the target frame_loss first ($program)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
models=(paced ftdi ch340 pl2303 jitter)

"$program" offline --frames "$frames" --seed 1 --rates 1,5,15,20

busy=()
stop_busy() { for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done; busy=(); }
trap stop_busy EXIT
for load in as-is busy; do
  if [ "$load" = busy ]; then
    yes >/dev/null & busy+=($!)
    yes >/dev/null & busy+=($!)
  fi
  for m in "${models[@]}"; do
    for r in old quiet; do
      printf 'load=%s loadavg=%s ' "$load" "$(cut -d' ' -f1 /proc/loadavg)"
      "$program" live --adapter "$m" --rule "$r" --seconds "$seconds" --rate 1 --seed 1
    done
  done
  stop_busy
done
