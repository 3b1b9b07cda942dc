#!/usr/bin/env bash
# orvek-sim's scripted recordings at the instrument's pace (one KkkFrame and one TechFrame a
# second): the built-in week scenario over a day and a week as daily readings logs, as a capture,
# and its truth, each timed with its wall and CPU seconds and peak resident memory (GNU time). The
# days are made side by side, one a core (up to eight): the CPU seconds are what one core would
# take. Then the week's logs loaded and analysed (analysis_summary), and the day's capture, for
# scale.
#   bench/sim_week.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
sim="$build/sim/orvek-sim"
summary="$build/bench/analysis_summary"
for tool in "$sim" "$summary"; do
  [ -x "$tool" ] || { echo "sim_week: no $tool (build with -DBUILD_TESTING=ON)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

measure() {  # NAME COMMAND...: wall and CPU seconds, peak MB
  local name="$1"
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out"
  read -r wall user sys kb <"$work/time"
  printf '  %-34s %6.2f s wall  %6.2f s CPU  %5d MB\n' "$name" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" $((kb / 1024))
}

echo "$(nproc) cores"
for span in 1d 7d; do
  mkdir -p "$work/logs-$span"
  measure "$span as readings logs" "$sim" --scenario week --span "$span" \
    --start 2026-12-01T00:00+03:00 --log-readings "$work/logs-$span"
  echo "    $(ls "$work/logs-$span" | wc -l) files, $(cat "$work/logs-$span"/*.csv | wc -l) lines," \
    "$(du -sm "$work/logs-$span" | cut -f1) MB"
  measure "$span truth" "$sim" --scenario week --span "$span" --start 2026-12-01T00:00+03:00 \
    --truth "$work/truth-$span.json"
done
measure "1d as a capture" "$sim" --scenario week --span 1d --start 2026-12-01T00:00+03:00 \
  --capture "$work/day.cap"
echo "    $(du -sm "$work/day.cap" | cut -f1) MB"
measure "load + analysis of the 7d logs" "$summary" "$work/logs-7d"
measure "load + analysis of the 1d capture" "$summary" "$work/day.cap"
