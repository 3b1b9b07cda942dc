#!/usr/bin/env bash
# How the viewer's resident memory grows with the bytes it receives, over a long run.
#
#   bench/rss_per_byte.sh [--build DIR] [--minutes M] [--rate R] [--noise P] [--seed N]
#                         (defaults: build, 15 minutes, rate 15, noise 0.1, seed 1)
#
# The real viewer (build/app/orvek) runs in a private Xvfb, connected with "Подключить" to a
# simulated instrument that sends R KkkFrames and R TechFrames a second at 115200 baud in writes
# of 1..64 bytes, a fraction P of them garbled. Its VmRSS (/proc/PID/status) is read right after
# the first frames are on screen and then once a minute. The bytes it received are those the
# instrument wrote to its line since just before "Подключить": `wchar` of /proc/SIMPID/io, less
# what the instrument wrote to its own log files.
#
# Output: one row a minute (minute, RSS kB, RSS growth kB, bytes received, growth per byte), then
# the totals: RSS growth, bytes received and RSS growth per byte received over the whole run. A
# viewer that keeps everything it received (the terminal view) shows a steady bytes-per-byte
# figure; one that only holds the latest frames shows growth that levels off.
#
# Needs Xvfb, xdotool and ImageMagick (scripts/setup). Everything it starts and the X server are
# stopped on the way out, also on failure; logs of a failed run are kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/outside_lib.sh"

out_name=rss_per_byte.sh
build="$smoke_root/build"
minutes=15
rate=15
noise=0.1
seed=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}" ;;
    --minutes) minutes="${2:?--minutes needs a number}" ;;
    --rate) rate="${2:?--rate needs a number}" ;;
    --noise) noise="${2:?--noise needs a fraction}" ;;
    --seed) seed="${2:?--seed needs a number}" ;;
    *) out_usage_error "unknown argument '$1'" ;;
  esac
  shift 2
done
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || out_usage_error "--minutes wants whole minutes, not '$minutes'"

out_init rss_per_byte.sh "$build"
loadavg_before="$(cat /proc/loadavg)"
run="$out_work/run"
out_start_x "$run"
out_start_sim "$run" sim --write paced --rate "$rate" --noise "$noise" --seed "$seed"
sim="$out_sim_pid"
out_start_viewer "$out_pty"
viewer="$smoke_app_pid"
rss_started="$(out_rss_kb "$viewer")"

line0="$(out_line_bytes "$sim" "$run" sim)"
out_connect_viewer "$run/sim.err"
rss0="$(out_rss_kb "$viewer")"
bytes0="$(out_line_bytes "$sim" "$run" sim)"
out_say "connected: RSS $rss0 kB, $((bytes0 - line0)) B received so far; $minutes minute(s) to go"

per_byte() { awk -v kb="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", kb * 1024 / b; else printf "-" }'; }
series=("minute |    RSS kB | growth kB | bytes received | growth B per B")
series+=("$(printf '%6d | %9d | %9d | %14d | %14s' 0 "$rss0" 0 "$((bytes0 - line0))" -)")
start=$SECONDS
for m in $(seq 1 "$minutes"); do
  # Readings on the minute of the run, whatever the readings themselves took.
  sleep $((start + 60 * m - SECONDS))
  out_alive "$viewer" "the viewer"
  out_alive "$sim" "the instrument"
  rss="$(out_rss_kb "$viewer")"
  received=$(($(out_line_bytes "$sim" "$run" sim) - line0))
  series+=("$(printf '%6d | %9d | %9d | %14d | %14s' "$m" "$rss" "$((rss - rss0))" "$received" \
    "$(per_byte $((rss - rss0)) $((received - bytes0 + line0)))")")
  out_say "${series[-1]}"
done
smoke_shot "$run/after.png"

growth=$((rss - rss0))
since_connect=$((received - bytes0 + line0))
echo "viewer on orvek-sim --write paced --rate $rate --noise $noise --seed $seed, $minutes min"
echo "loadavg before: $loadavg_before"
echo "RSS when started, not connected: $rss_started kB; after the first frames: $rss0 kB"
for row in "${series[@]}"; do echo "$row"; done
echo "RSS growth since the first frames: $growth kB"
echo "bytes received since the first frames: $since_connect (of $received since \"Подключить\")"
echo "RSS growth per byte received: $(per_byte "$growth" "$since_connect") B/B"
echo "loadavg after:  $(cat /proc/loadavg)"
out_failed=0
