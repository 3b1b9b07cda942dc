#!/usr/bin/env bash
# Frame loss at the line rate for several waits of the receive handler, one line of figures each:
# the paced simulator (115200 baud, writes of 1..64 bytes) into the offscreen window.
#
#   bench/frame_loss.sh [build folder] [seconds] [waits...]     (defaults: build 120 0 2 5 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-120}"
shift $(($# > 2 ? 2 : $#))
waits=("$@")
[ ${#waits[@]} -gt 0 ] || waits=(0 2 5 10)
program="$build/bench/frame_loss"
[ -x "$program" ] || { echo "frame_loss.sh: build the target frame_loss first ($program)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
for w in "${waits[@]}"; do
  "$program" --seconds "$seconds" --rate 2 --seed 1 --wait "$w"
done
