#!/usr/bin/env bash
# The trends window on a week of readings logs, measured as on two cores (taskset -c 0,1):
# build/bench/review_window_bench (the files to the plots, repaints, zoom steps, the pointer's
# diagram, resident memory), then the real program in a private Xvfb: `orvek --review WEEK` from
# its start to its window on screen with the plots drawn, and the whole process's resident memory
# then. Writes review-x11.png, the window as the X server shows it, into OUT.
#
#   bench/review_window.sh [BUILD] [OUT]     (defaults: build/ and a temporary folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/smoke"

build="${1:-$smoke_root/build}"
out="${2:-$(mktemp -d)}"
mkdir -p "$out"
week="${TMPDIR:-/tmp}/orvek-review-week"
if [ ! -f "$week/orvek-000123-20260111-000000.csv" ]; then
  mkdir -p "$week"
  "$build/bench/make_week_logs" "$week" 7
fi
taskset -c 0,1 "$build/bench/review_window_bench" "$week"

smoke_need_tools
smoke_make_work
trap smoke_cleanup EXIT
smoke_start_x
smoke_caption="Графики — ORVEK — прибор 000123, 05.01.2026 00:00 — 11.01.2026 23:59"
for round in 1 2 3; do
  started=$(date +%s%N)
  QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 taskset -c 0,1 "$build/app/orvek" --review "$week" \
    </dev/null >"$smoke_work/orvek.log" 2>&1 &
  smoke_app_pid=$!
  # Mapped, then the first paint's pixels: the plots' white ground on the screen.
  until win="$(xdotool search --onlyvisible --name "^Графики — ORVEK" 2>/dev/null | head -n 1)" &&
    [ -n "$win" ]; do
    smoke_app_alive
    sleep 0.01
  done
  eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
  until [ "$(import -window root -crop 200x100+$((X + 100))+$((Y + 120)) -format '%[fx:mean]' info: 2>/dev/null)" \> 0.9 ]; do
    sleep 0.01
  done
  shown=$(date +%s%N)
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$smoke_app_pid/status")
  echo "round $round: window with plots $(((shown - started) / 1000000)) ms after the start, resident $((rss / 1024)) MB"
  if [ "$round" -eq 3 ]; then
    smoke_ww=$WIDTH smoke_wh=$HEIGHT smoke_wx=$X smoke_wy=$Y
    sleep 0.5
    smoke_shot "$out/review-x11.png"
    echo "wrote $out/review-x11.png"
  fi
  kill "$smoke_app_pid"
  wait "$smoke_app_pid" 2>/dev/null || true
  smoke_app_pid=""
done
smoke_failed=0
