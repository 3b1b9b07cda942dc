#!/usr/bin/env bash
# What orvek-record costs, from outside, beside a plain serial terminal on the same bytes, and
# what publishing to a broker adds.
#
#   bench/recorder_cost.sh [--build DIR] [--seconds S] [--rate R] [--seed N] [--rss-minutes M]
#                          [--against DIR] [--discovery] [--against-discovery]
#                          (defaults: build, 120 s, rate 15, seed 1, no memory run)
#
# Three simulated instruments send R KkkFrames and R TechFrames a second in writes of 1..64 bytes
# with the same seed, so the lines carry the same bytes: orvek-record with a readings log on the
# first, the same with a readings log and --mqtt to a mosquitto started here on the second, and
# picocom in a detached tmux session on the third (after typing "b"). All are measured together
# over S seconds: CPU time of each (the recorders' from the scheduler's count in nanoseconds,
# /proc/PID/task/*/schedstat, so that the small difference publishing makes is not lost in
# rounding; picocom's and tmux's user + system from /proc/PID/stat, resolution 1/CLK_TCK), and the
# frames each recorder decoded (the rows its log gained), so "µs/frame" is everything the process
# spent, its wake-ups included, over the frames it recorded.
#
# With --against DIR, a fourth simulator feeds DIR's orvek-record with --mqtt to the same broker,
# measured in the same window: the publishing of two builds (before and after a change) side by
# side, on the same bytes and the same machine's moment, where runs one after the other differ by
# more than the change.
#
# The --mqtt recorder keeps its energy totals beside its log and publishes them with each
# reading; with --discovery it announces itself to a home-automation hub too (--mqtt-discovery),
# and --against-discovery does the same for --against's, so that "before and after" of those is
# --against the build before them with --discovery, and the other way round (the slots of a run
# differ by a few µs a frame even for the same binary).
#
# With --rss-minutes M, the plain recorder alone is then left running for M minutes and its
# resident memory printed once a minute, to show it stays flat.
#
# Needs picocom, tmux and mosquitto (scripts/setup). Everything started is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/outside_lib.sh"

out_name=recorder_cost.sh
build="$smoke_root/build"
seconds=120
rate=15
seed=1
rss_minutes=0
against=""
discovery=()
against_discovery=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}" ;;
    --seconds) seconds="${2:?--seconds needs a number}" ;;
    --rate) rate="${2:?--rate needs a number}" ;;
    --seed) seed="${2:?--seed needs a number}" ;;
    --rss-minutes) rss_minutes="${2:?--rss-minutes needs a number}" ;;
    --against) against="${2:?--against needs a build folder}" ;;
    --discovery) discovery=(--mqtt-discovery); shift; continue ;;
    --against-discovery) against_discovery=(--mqtt-discovery); shift; continue ;;
    *) out_usage_error "unknown argument '$1'" ;;
  esac
  shift 2
done
for t in picocom tmux; do
  command -v "$t" >/dev/null || smoke_fail "missing $t (scripts/setup installs picocom and tmux)"
done
recorder="$build/tools/orvek-record"
[ -x "$recorder" ] || smoke_fail "no $recorder (cmake --build $build --target orvek-record)"
if [ -n "$against" ]; then
  [ -x "$against/tools/orvek-record" ] || smoke_fail "no $against/tools/orvek-record"
fi

out_init recorder_cost.sh "$build"
loadavg_before="$(cat /proc/loadavg)"

out_start_broker
port="$out_broker_port"

rows() { cat "$1"/orvek-*[0-9].csv 2>/dev/null | wc -l; }

out_start_sim "$out_work" sim-plain --write paced --rate "$rate" --seed "$seed"
mkdir -p "$out_work/plain" "$out_work/mqtt"
env -u DISPLAY "$recorder" --port "$out_pty" --log-readings "$out_work/plain" </dev/null \
  >/dev/null 2>"$out_work/plain.err" &
plain=$!
out_pids+=("$plain")
out_start_sim "$out_work" sim-mqtt --write paced --rate "$rate" --seed "$seed"
env -u DISPLAY "$recorder" --port "$out_pty" --log-readings "$out_work/mqtt" \
  --mqtt "mqtt://127.0.0.1:$port/bench" "${discovery[@]}" </dev/null >/dev/null \
  2>"$out_work/mqtt.err" &
published=$!
out_pids+=("$published")
other=""
if [ -n "$against" ]; then
  out_start_sim "$out_work" sim-against --write paced --rate "$rate" --seed "$seed"
  mkdir -p "$out_work/against"
  env -u DISPLAY "$against/tools/orvek-record" --port "$out_pty" --log-readings "$out_work/against" \
    --mqtt "mqtt://127.0.0.1:$port/against" "${against_discovery[@]}" </dev/null >/dev/null \
    2>"$out_work/against.err" &
  other=$!
  out_pids+=("$other")
fi
out_start_sim "$out_work" sim-terminal --write paced --rate "$rate" --seed "$seed"
out_start_terminal "$out_pty" "$out_work/sim-terminal.err"
sleep 5
[ "$(rows "$out_work/plain")" -gt 1 ] || smoke_fail "the recorder logs nothing: $(cat "$out_work/plain.err")"
[ "$(rows "$out_work/mqtt")" -gt 1 ] || smoke_fail "the publishing recorder logs nothing"
[ -z "$other" ] || [ "$(rows "$out_work/against")" -gt 1 ] ||
  smoke_fail "the recorder of $against logs nothing"

out_say "rate $rate: all receiving; measuring for $seconds s"
measured=("$out_picocom_pid" "$out_tmux_pid")
recorders=("$plain" "$published")
[ -z "$other" ] || recorders+=("$other")
r0=$(rows "$out_work/plain") m0=$(rows "$out_work/mqtt") a0=0
[ -z "$other" ] || a0=$(rows "$out_work/against")
t0="$(out_now)"
before=($(out_cpu_ns "${recorders[@]}"))
before_t=($(out_ticks "${measured[@]}"))
sleep "$seconds"
t1="$(out_now)"
after=($(out_cpu_ns "${recorders[@]}"))
after_t=($(out_ticks "${measured[@]}"))
r1=$(rows "$out_work/plain") m1=$(rows "$out_work/mqtt") a1=0
[ -z "$other" ] || a1=$(rows "$out_work/against")
out_alive "$plain" orvek-record
out_alive "$published" "orvek-record --mqtt"
out_alive "$out_picocom_pid" picocom
[ -z "$other" ] || out_alive "$other" "orvek-record --mqtt of $against"

echo "CPU time over $(out_elapsed "$t0" "$t1") s of wall time at $rate frames/s of each kind (CLK_TCK $out_tick), seed $seed, $(nproc) cores"
echo "loadavg before: $loadavg_before"
awk -v p=$((after[0] - before[0])) -v m=$((after[1] - before[1])) \
  -v a=$((${after[2]:-0} - ${before[2]:-0})) -v against="$against" \
  -v disc="${discovery:+ --mqtt-discovery}" -v adisc="${against_discovery:+ --mqtt-discovery}" \
  -v t=$((after_t[0] - before_t[0] + after_t[1] - before_t[1])) -v hz="$out_tick" \
  -v pf=$((r1 - r0)) -v mf=$((m1 - m0)) -v af=$((a1 - a0)) 'BEGIN {
    p /= 1e9; m /= 1e9; t /= hz
    printf "%-36s | %7s | %7s | %9s | %8s\n", "", "CPU-s", "frames", "µs/frame", "/ picocom"
    printf "%-36s | %7.3f | %7d | %9.1f | %8.2f\n", "orvek-record", p, pf, p / pf * 1e6, (t > 0 ? p / t : 0)
    printf "%-36s | %7.3f | %7d | %9.1f | %8.2f\n", "orvek-record --mqtt" disc, m, mf, m / mf * 1e6, (t > 0 ? m / t : 0)
    if (against != "") {
      a /= 1e9
      printf "%-36s | %7.3f | %7d | %9.1f | %8.2f\n", "  the same of --against" adisc, a, af, a / af * 1e6, (t > 0 ? a / t : 0)
    }
    printf "%-36s | %7.2f | %7s | %9s | %8s\n", "picocom + tmux", t, "", "", "1"
    printf "publishing adds %.1f µs of CPU per frame\n", (m / mf - p / pf) * 1e6
    if (against != "") printf "publishing of %s adds %.1f µs of CPU per frame\n", against, (a / af - p / pf) * 1e6
  }'
echo "loadavg after:  $(cat /proc/loadavg)"

if [ "$rss_minutes" -gt 0 ]; then
  out_say "resident memory of orvek-record for $rss_minutes minutes"
  echo "minute | orvek-record RSS kB | rows"
  for m in $(seq 0 "$rss_minutes"); do
    out_alive "$plain" orvek-record
    echo "$m | $(out_rss_kb "$plain") | $(rows "$out_work/plain")"
    [ "$m" -lt "$rss_minutes" ] && sleep 60
  done
fi
out_failed=0
