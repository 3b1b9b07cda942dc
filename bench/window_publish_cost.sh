#!/usr/bin/env bash
# What publishing to a broker costs the real window, beside the same window without it.
#
#   bench/window_publish_cost.sh [--build DIR] [--seconds S] [--rates "1 15"] [--seed N] [--swap]
#                                (defaults: build, 120 s, rates 1 and 15, seed 1)
#
# For each rate R, two simulated instruments send R KkkFrames and R TechFrames a second at 115200
# baud in writes of 1..64 bytes with the same seed, so both lines carry the same bytes. Two real
# viewers (build/app/orvek), each in a private Xvfb of its own and connected with "Подключить",
# keep their readings in a CSV file; the second also publishes every reading (--mqtt) to a
# mosquitto started here. Both are checked to show live frames, left to settle, then measured
# together over the same S seconds: CPU time of each viewer and of its X server, from the
# scheduler's count in nanoseconds (/proc/PID/task/*/schedstat), and the frames each decoded (the
# rows its log gained). "µs/frame" is everything the process spent, its wake-ups and its painting
# included, over the frames it showed; the last line is the difference, what publishing adds.
# A broker on the same host does its side of the network in the publishing viewer's system
# calls, so that figure holds a little of the broker's work too. The publishing viewer is started
# second; --swap starts it first, to tell its cost from whatever the order does.
#
# A subscriber counts what reaches the broker, to show the window did publish.
#
# Needs Xvfb, xdotool, ImageMagick, mosquitto and mosquitto-clients (scripts/setup). Everything
# started is stopped on the way out, also on failure; logs of a failed run are kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/outside_lib.sh"

out_name=window_publish_cost.sh
build="$smoke_root/build"
seconds=120
rates="1 15"
seed=1
settle=5 # seconds between both windows showing frames and the start of the measurement
swap=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}" ;;
    --seconds) seconds="${2:?--seconds needs a number}" ;;
    --rates) rates="${2:?--rates needs a list, e.g. \"1 15\"}" ;;
    --seed) seed="${2:?--seed needs a number}" ;;
    --swap) swap=1 && shift && continue ;;
    *) out_usage_error "unknown argument '$1'" ;;
  esac
  shift 2
done
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || out_usage_error "--seconds wants whole seconds, not '$seconds'"
command -v mosquitto_sub >/dev/null || smoke_fail "no mosquitto_sub (scripts/setup installs mosquitto-clients)"

out_init window_publish_cost.sh "$build"
loadavg_before="$(cat /proc/loadavg)"

out_start_broker # one for every round
port="$out_broker_port"

rows() { cat "$1"/orvek-*[0-9].csv 2>/dev/null | wc -l; }

# One side of a round: its own X server, simulator and viewer on it, connected and showing live
# frames; the viewer's readings go to DIR/log. Sets side_viewer and side_xvfb.
start_side() {
  local dir="$1"
  shift
  mkdir -p "$dir/log"
  out_start_x "$dir"
  out_start_sim "$dir" sim --write paced --rate "$rate" --seed "$seed"
  out_start_viewer "$out_pty" --log-readings "$dir/log" "$@"
  out_connect_viewer "$dir/sim.err"
  side_viewer="$smoke_app_pid" side_xvfb="$smoke_xvfb_pid"
}

results=()
for rate in $rates; do
  round="$out_work/rate-$rate"
  out_say "rate $rate: starting"
  if [ -z "$swap" ]; then
    start_side "$round/plain"
    plain="$side_viewer" plain_x="$side_xvfb"
  fi
  start_side "$round/mqtt" --mqtt "mqtt://127.0.0.1:$port/bench"
  published="$side_viewer" published_x="$side_xvfb"
  if [ -n "$swap" ]; then
    start_side "$round/plain"
    plain="$side_viewer" plain_x="$side_xvfb"
  fi
  sleep "$settle"
  # Every reading the broker gets while measured, one line each.
  mosquitto_sub -h 127.0.0.1 -p "$port" -t 'bench/+/reading' -q 1 >"$round/subscribed" \
    2>"$round/subscribed.err" &
  out_pids+=($!)
  sleep 0.5
  [ "$(rows "$round/plain/log")" -gt 1 ] || smoke_fail "the window logs nothing"
  [ "$(rows "$round/mqtt/log")" -gt 1 ] || smoke_fail "the publishing window logs nothing"

  out_say "rate $rate: both receiving; measuring for $seconds s"
  r0=$(rows "$round/plain/log") m0=$(rows "$round/mqtt/log")
  s0=$(wc -l <"$round/subscribed")
  t0="$(out_now)"
  before=($(out_cpu_ns "$plain" "$plain_x" "$published" "$published_x"))
  sleep "$seconds"
  t1="$(out_now)"
  after=($(out_cpu_ns "$plain" "$plain_x" "$published" "$published_x"))
  r1=$(rows "$round/plain/log") m1=$(rows "$round/mqtt/log")
  out_alive "$plain" "the window"
  out_alive "$published" "the publishing window"
  [ "$r1" -gt "$r0" ] && [ "$m1" -gt "$m0" ] ||
    smoke_fail "no frames while measured: the windows logged $((r1 - r0)) and $((m1 - m0))"
  # What it published reached the broker: as many readings from the start of the measurement
  # until its last beat has gone out as the frames it logged in it, give or take a second's.
  sleep 2
  got=$(($(wc -l <"$round/subscribed") - s0))
  [ "$got" -ge $((m1 - m0 - 2 * rate)) ] ||
    smoke_fail "the broker got $got readings while the publishing window logged $((m1 - m0))"

  [ ${#before[@]} -eq 4 ] && [ ${#after[@]} -eq 4 ] || smoke_fail "CPU times not read"
  results+=("$(awk -v r="$rate" -v w="$(out_elapsed "$t0" "$t1")" \
    -v p=$((after[0] - before[0])) -v px=$((after[1] - before[1])) \
    -v m=$((after[2] - before[2])) -v mx=$((after[3] - before[3])) \
    -v pf=$((r1 - r0)) -v mf=$((m1 - m0)) 'BEGIN {
      printf "rate %s, %.1f s of wall time\n", r, w
      printf "  %-22s | %7s | %7s | %9s | %14s\n", "", "CPU-s", "frames", "µs/frame", "Xvfb µs/frame"
      printf "  %-22s | %7.3f | %7d | %9.1f | %14.1f\n", "orvek", p / 1e9, pf, p / pf / 1e3, px / pf / 1e3
      printf "  %-22s | %7.3f | %7d | %9.1f | %14.1f\n", "orvek --mqtt", m / 1e9, mf, m / mf / 1e3, mx / mf / 1e3
      printf "  publishing adds %.1f µs of the window'\''s CPU per frame (%.1f%%)\n",
        (m / mf - p / pf) / 1e3, (m / mf - p / pf) / (p / pf) * 100
    }')")
  out_say "${results[-1]}"
  out_stop_all
done

echo "CPU time from schedstat, seed $seed, $(nproc) cores, the publishing viewer started $([ -n "$swap" ] && echo first || echo second)"
echo "loadavg before: $loadavg_before"
for r in "${results[@]}"; do echo "$r"; done
echo "loadavg after:  $(cat /proc/loadavg)"
out_failed=0
