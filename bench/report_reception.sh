#!/usr/bin/env bash
# Whether building reports holds up reception: the real window (offscreen) receiving the simulated
# instrument on a pseudo-terminal (bench/frame_loss.cpp live), S seconds as it is, then S seconds
# while its "Отчёт…" builds the PDF report of a week of readings logs (bench/make_week_logs) again
# and again (orvek-report in a process of its own, at a lower priority), in turns, ROUNDS times.
# Each row: frames sent, decoded and intact, the latency from the instrument to the decoded frame
# (median and largest), the event loop's worst lateness, and the reports made meanwhile.
# CORES=0,1 runs all of it on those cores alone (taskset), as on a two-core machine.
#   bench/report_reception.sh [BUILD_DIR] [SECONDS] [RATE] [ROUNDS]   (default: build 30 1 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-30}"
rate="${3:-1}"
rounds="${4:-2}"
for tool in "$build/bench/frame_loss" "$build/bench/make_week_logs" "$build/tools/orvek-report"; do
  [ -x "$tool" ] || { echo "report_reception: no $tool (build with -DBUILD_TESTING=ON)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"
mkdir -p "$work/week"
"$build/bench/make_week_logs" "$work/week" 7
echo "a week of logs: $(du -sm "$work/week" | cut -f1) MB; cores ${CORES:-all $(nproc)}," \
  "load $(cut -d' ' -f1 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for mode in without with; do
    extra=()
    [ "$mode" = with ] && extra=(--report "$work/week")
    printf 'round %s, %-7s reports: ' "$round" "$mode"
    # The offscreen platform's one complaint each time the progress dialog shows is left out.
    ${CORES:+taskset -c "$CORES"} "$build/bench/frame_loss" live --adapter paced --rule quiet \
      --seconds "$seconds" --rate "$rate" --seed "$round" "${extra[@]}" \
      2> >(grep -v 'does not support propagateSizeHints' >&2) | sed 's/^live //'
  done
done
