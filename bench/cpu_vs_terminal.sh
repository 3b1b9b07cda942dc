#!/usr/bin/env bash
# What the viewer costs in CPU time beside a plain serial terminal taking the same bytes.
#
#   bench/cpu_vs_terminal.sh [--build DIR] [--against DIR] [--seconds S] [--rates "1 15"]
#                            [--seed N]   (defaults: build, none, 120 s, rates 1 and 15, seed 1)
#
# For each rate R, simulated instruments send R KkkFrames and R TechFrames a second at 115200
# baud in writes of 1..64 bytes, all with the same seed, so every line carries the same bytes. The
# real viewer (DIR/app/orvek) runs in a private Xvfb on one and is connected with "Подключить";
# picocom runs in a detached tmux session on another, after typing "b". With --against, the viewer
# of another build (the one before a change, say) runs too, in an Xvfb of its own on a third line,
# so both are measured in the same seconds under the same load. All are checked to receive
# frames, left to settle, then measured together over S seconds.
#
# Output: one row per rate and viewer. CPU time is the scheduler's count in nanoseconds over every
# thread of a process (/proc/PID/task/*/schedstat, not the clock ticks of /proc/PID/stat, which
# would round a second's work at the instrument's pace to nothing or to 10 ms); "runs" is how
# often the process was put on a CPU in those S seconds, its wake-ups. "picocom+tmux" is picocom
# and the tmux server together; "ratio" the viewer's CPU over theirs. "Xvfb CPU-s" is the
# viewer's X server, whose work for the viewer's drawing comes on top of its own (the terminal
# side has no X server); "line B" the bytes each instrument wrote to its line in those S
# seconds. Before the table, the viewer's CPU time while started but not connected. The
# machine's /proc/loadavg is printed before and after: other work on the same cores slows every
# side alike but shifts the figures.
#
# Needs Xvfb, xdotool, ImageMagick, picocom and tmux (scripts/setup). Every process it starts
# and the X servers are stopped on the way out, also on failure; logs of a failed run are kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/outside_lib.sh"

out_name=cpu_vs_terminal.sh
build="$smoke_root/build"
against=""
seconds=120
rates="1 15"
seed=1
settle=5 # seconds between every side receiving frames and the start of the measurement
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}" ;;
    --against) against="${2:?--against needs a folder}" ;;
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
[ -z "$against" ] || [ -x "$against/app/orvek" ] ||
  smoke_fail "no $against/app/orvek (build it: cmake --build $against --target orvek)"

out_init cpu_vs_terminal.sh "$build"
loadavg_before="$(cat /proc/loadavg)"
rows=()
idle=""
builds=("$build")
[ -z "$against" ] || builds+=("$against")

# A viewer of build $2 in its own X server in folder $1, on its own simulator, connected and
# showing live frames. Sets side_viewer, side_xvfb and side_sim.
start_viewer_side() {
  local dir="$1" viewer_build="$2" kept="$out_build"
  out_start_x "$dir"
  out_start_sim "$dir" sim --write paced --rate "$rate" --seed "$seed"
  side_sim="$out_sim_pid"
  out_build="$viewer_build"
  out_start_viewer "$out_pty"
  out_build="$kept"
  side_viewer="$smoke_app_pid" side_xvfb="$smoke_xvfb_pid"
  # The idle figure once, from the first viewer: the window shown, the port not opened.
  if [ -z "$idle" ]; then
    sleep "$settle"
    out_say "idle viewer: measuring for $seconds s"
    local t0 t1 s
    t0="$(out_now)"
    s=($(out_sched_over "$seconds" "$side_viewer"))
    t1="$(out_now)"
    [ ${#s[@]} -eq 2 ] || smoke_fail "the idle viewer's CPU time not read"
    idle="$(awk -v ns="${s[0]}" -v runs="${s[1]}" -v w="$(out_elapsed "$t0" "$t1")" \
      'BEGIN { printf "%.3f CPU-s and %d runs over %s s", ns / 1e9, runs, w }')"
  fi
  out_connect_viewer "$dir/sim.err"
}

for rate in $rates; do
  round="$out_work/rate-$rate"
  out_say "rate $rate: starting"
  viewers=() xservers=() sims=()
  for i in "${!builds[@]}"; do
    start_viewer_side "$round/viewer-$i" "${builds[$i]}"
    viewers+=("$side_viewer") xservers+=("$side_xvfb") sims+=("$side_sim")
  done
  mkdir -p "$round/terminal"
  out_start_sim "$round/terminal" sim --write paced --rate "$rate" --seed "$seed"
  terminal_sim="$out_sim_pid"
  out_start_terminal "$out_pty" "$round/terminal/sim.err"
  sleep "$settle"

  out_say "rate $rate: every side receiving; measuring for $seconds s"
  measured=("${viewers[@]}" "${xservers[@]}" "$out_picocom_pid" "$out_tmux_pid")
  lines0=()
  for i in "${!builds[@]}"; do lines0+=("$(out_line_bytes "${sims[$i]}" "$round/viewer-$i" sim)"); done
  lt0="$(out_line_bytes "$terminal_sim" "$round/terminal" sim)"
  t0="$(out_now)"
  sched=($(out_sched_over "$seconds" "${measured[@]}"))
  t1="$(out_now)"
  lt1="$(out_line_bytes "$terminal_sim" "$round/terminal" sim)"
  for pid in "${viewers[@]}"; do out_alive "$pid" "a viewer"; done
  out_alive "$out_picocom_pid" picocom
  [ ${#sched[@]} -eq $((2 * ${#measured[@]})) ] || smoke_fail "CPU times not read"

  n=${#builds[@]}
  # sched holds NS RUNS per measured process: the viewers, their X servers, picocom, tmux.
  terminal_ns=$((sched[4 * n] + sched[4 * n + 2]))
  terminal_runs=$((sched[4 * n + 1] + sched[4 * n + 3]))
  wall="$(out_elapsed "$t0" "$t1")"
  for i in "${!builds[@]}"; do
    lv1="$(out_line_bytes "${sims[$i]}" "$round/viewer-$i" sim)"
    rows+=("$(awk -v r="$rate" -v b="$(basename "${builds[$i]}")" -v v="${sched[2 * i]}" \
      -v vr="${sched[2 * i + 1]}" -v x="${sched[2 * (n + i)]}" -v t="$terminal_ns" \
      -v tr="$terminal_runs" -v w="$wall" -v lv="$((lv1 - lines0[i]))" -v lt="$((lt1 - lt0))" \
      'BEGIN {
        printf "%4s | %-12s | %11.3f | %6d | %18.3f | %17d | %5.2f | %10.3f | %6.1f | %13d | %15d\n",
          r, b, v / 1e9, vr, t / 1e9, tr, (t > 0 ? v / t : 0), x / 1e9, w, lv, lt
      }')")
    out_say "rate $rate: ${rows[-1]}"
  done
  out_stop_all
done

loadavg_after="$(cat /proc/loadavg)"
echo "CPU time from the scheduler's count, over $seconds s of wall time; seed $seed, $(nproc) cores"
echo "loadavg before: $loadavg_before"
echo "idle viewer (started, not connected): $idle"
echo "rate | viewer       | ORVEK CPU-s |   runs | picocom+tmux CPU-s | picocom+tmux runs | ratio | Xvfb CPU-s | wall s | line B viewer | line B terminal"
for row in "${rows[@]}"; do echo "$row"; done
echo "loadavg after:  $loadavg_after"
out_failed=0
