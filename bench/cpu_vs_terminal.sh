#!/usr/bin/env bash
# What the viewer costs in CPU time beside a plain serial terminal taking the same bytes.
#
#   bench/cpu_vs_terminal.sh [--build DIR] [--seconds S] [--rates "1 15"] [--seed N]
#                            (defaults: build, 60 s, rates 1 and 15, seed 1)
#
# For each rate R, two simulated instruments send R KkkFrames and R TechFrames a second at 115200
# baud in writes of 1..64 bytes, with the same seed, so both lines carry the same bytes. The real
# viewer (build/app/orvek) runs in a private Xvfb on one and is connected with "Подключить";
# picocom runs in a detached tmux session on the other, after typing "b". Both are checked to
# receive frames, left to settle, then measured together over S seconds.
#
# Output: one row per rate. "ORVEK CPU-s" is the viewer's process (all threads), "picocom+tmux
# CPU-s" picocom's and the tmux server's together, both user + system time from /proc/PID/stat
# over the same S seconds of wall time (resolution 1/CLK_TCK s). "ratio" is the first over the
# second. "Xvfb CPU-s" is the X server's time, which the viewer's drawing costs on top of its
# own (the terminal side has no X server); "line B" the bytes each instrument wrote to its line
# in those S seconds. Before the table, the viewer's CPU time over S seconds while started but
# not connected. The machine's /proc/loadavg is printed before and after: other work on the
# same cores slows both sides alike but shifts the figures.
#
# Needs Xvfb, xdotool, ImageMagick, picocom and tmux (scripts/setup). Every process it starts
# and the X server are stopped on the way out, also on failure; logs of a failed run are kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/outside_lib.sh"

out_name=cpu_vs_terminal.sh
build="$smoke_root/build"
seconds=60
rates="1 15"
seed=1
settle=5 # seconds between both sides receiving frames and the start of the measurement
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}" ;;
    --seconds) seconds="${2:?--seconds needs a number}" ;;
    --rates) rates="${2:?--rates needs a list, e.g. \"1 15\"}" ;;
    --seed) seed="${2:?--seed needs a number}" ;;
    *) out_usage_error "unknown argument '$1'" ;;
  esac
  shift 2
done
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || out_usage_error "--seconds wants whole seconds, not '$seconds'"
for t in picocom tmux; do
  command -v "$t" >/dev/null || smoke_fail "missing $t (scripts/setup installs picocom and tmux)"
done

out_init cpu_vs_terminal.sh "$build"
loadavg_before="$(cat /proc/loadavg)"
rows=()
idle=""

for rate in $rates; do
  round="$out_work/rate-$rate"
  out_say "rate $rate: starting"
  out_start_x "$round"
  out_start_sim "$round" sim-viewer --write paced --rate "$rate" --seed "$seed"
  viewer_pty="$out_pty" viewer_sim="$out_sim_pid"
  out_start_sim "$round" sim-terminal --write paced --rate "$rate" --seed "$seed"
  terminal_pty="$out_pty" terminal_sim="$out_sim_pid"
  out_start_viewer "$viewer_pty"
  viewer="$smoke_app_pid"

  # The idle figure once: the window shown, the port not opened.
  if [ -z "$idle" ]; then
    sleep "$settle"
    out_say "idle viewer: measuring for $seconds s"
    t0="$(out_now)" a="$(out_ticks "$viewer")"
    sleep "$seconds"
    t1="$(out_now)" b="$(out_ticks "$viewer")"
    out_alive "$viewer" "the viewer"
    idle="$(out_seconds $((b - a))) CPU-s over $(out_elapsed "$t0" "$t1") s"
  fi

  out_connect_viewer "$round/sim-viewer.err"
  out_start_terminal "$terminal_pty" "$round/sim-terminal.err"
  sleep "$settle"

  out_say "rate $rate: both receiving; measuring for $seconds s"
  measured=("$viewer" "$out_picocom_pid" "$out_tmux_pid" "$smoke_xvfb_pid")
  lv0="$(out_line_bytes "$viewer_sim" "$round" sim-viewer)"
  lt0="$(out_line_bytes "$terminal_sim" "$round" sim-terminal)"
  t0="$(out_now)"
  before=($(out_ticks "${measured[@]}"))
  sleep "$seconds"
  t1="$(out_now)"
  after=($(out_ticks "${measured[@]}"))
  lv1="$(out_line_bytes "$viewer_sim" "$round" sim-viewer)"
  lt1="$(out_line_bytes "$terminal_sim" "$round" sim-terminal)"
  out_alive "$viewer" "the viewer"
  out_alive "$out_picocom_pid" picocom
  smoke_shot "$round/after.png"

  [ ${#before[@]} -eq 4 ] && [ ${#after[@]} -eq 4 ] || smoke_fail "CPU times not read"
  viewer_ticks=$((after[0] - before[0]))
  terminal_ticks=$((after[1] - before[1] + after[2] - before[2]))
  xvfb_ticks=$((after[3] - before[3]))
  rows+=("$(awk -v r="$rate" -v v="$viewer_ticks" -v t="$terminal_ticks" -v x="$xvfb_ticks" \
    -v hz="$out_tick" -v w="$(out_elapsed "$t0" "$t1")" -v lv="$((lv1 - lv0))" \
    -v lt="$((lt1 - lt0))" 'BEGIN {
      ratio = t > 0 ? sprintf("%.1f", v / t) : sprintf("> %.0f", v)  # under one tick: v / 1 tick
      printf "%4s | %11.2f | %18.2f | %7s | %10.2f | %6.1f | %13d | %15d\n",
        r, v / hz, t / hz, ratio, x / hz, w, lv, lt
    }')")
  out_say "rate $rate: ${rows[-1]}"
  out_stop_all
done

loadavg_after="$(cat /proc/loadavg)"
echo "CPU time over $seconds s of wall time (CLK_TCK $out_tick), seed $seed, $(nproc) cores"
echo "loadavg before: $loadavg_before"
echo "idle viewer (started, not connected): $idle"
echo "rate | ORVEK CPU-s | picocom+tmux CPU-s |   ratio | Xvfb CPU-s | wall s | line B viewer | line B terminal"
for row in "${rows[@]}"; do echo "$row"; done
echo "loadavg after:  $loadavg_after"
out_failed=0
