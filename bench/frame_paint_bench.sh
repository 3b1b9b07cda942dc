#!/usr/bin/env bash
# Runs frame_paint_bench in a private Xvfb, so the window it measures is painted by a real X
# server (platform xcb), then stops the X server.
#
#   bench/frame_paint_bench.sh [--build DIR] [--callgrind PREFIX] [--mqtt]
#                              [--pace MS [--frames N]] [benchmark options...]
#                              (default build: build)
#   e.g. bench/frame_paint_bench.sh --benchmark_min_time=5 --benchmark_repetitions=3
#   publishing's share, frames as an instrument sends them, with and without in turns:
#     bench/frame_paint_bench.sh --mqtt --pace 33 --frames 900 --benchmark_filter='kkk:1/sim:1' \
#       --benchmark_repetitions=6 --benchmark_enable_random_interleaving
#
# --callgrind runs the benchmark under valgrind's callgrind, which writes PREFIX.PID.N after each
# frame is fed: from there on, each file counts the instructions of one whole frame. --mqtt starts
# a mosquitto on a free port and runs every case twice, mqtt:0 without publishing and mqtt:1 with
# the window publishing every reading to it (a run fails unless the broker acknowledged every
# reading). --pace MS feeds a frame every MS milliseconds with the window's event loop running in
# between (untimed), instead of back to back: 33 is the pace of an instrument sending 15 KkkFrames
# and 15 TechFrames a second, though each case feeds one kind. Paced, each run is N frames (default
# 600) instead of a minimum time.
#
# Output: Google Benchmark's table, one row per frame kind (kkk:1 KkkFrame, kkk:0 TechFrame, kkk:2
# the two in turn, as an instrument sends them) and source (sim:0 the sample frame turned a little
# each time, sim:1 the simulated network's frames, where every value changes). "Time" is wall-clock microseconds per frame, from its bytes reaching
# the port until the window has painted it and the X server has it; "CPU" the benchmark thread's
# CPU time in that. The counters split the wall time: receive_us (the receive handler: decode,
# labels, views, the diagram drawn into its image), paint_us (the event loop until the window has
# painted; paint_cpu_us the window's thread's CPU time in it), x_sync_us (the round trip to the X
# server); window_cpu_us is the window's process's CPU time per frame, all its threads;
# xvfb_cpu_us is the X server's CPU time per frame, which comes on top. A publishing case also
# counts send_frames, the frames whose reading set off a send to the broker, and splits paint_us
# into send_paint_us for those and other_paint_us for the rest. The receive handler's gathering
# wait is set to 0 ms, so the figure is decode + draw + paint. terminal_MB is how much the
# terminal view held at the end. Other work on the same cores stretches "Time" far more than
# "CPU": compare CPU figures across runs. The benchmark builds its window with the drawing
# shortcuts off that the environment switches off (ORVEK_PLAIN_LABELS=1 and the others in
# frame_paint_bench.cpp); bench/drawing_pieces.sh measures each of them that way.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/smoke"
smoke_say() { echo "frame_paint_bench.sh: $*" >&2; }

build="$smoke_root/build"
callgrind=""
mqtt=""
while true; do
  case "${1:-}" in
    --build) build="${2:?--build needs a folder}" ;;
    --callgrind) callgrind="${2:?--callgrind needs a file prefix}" ;;
    --mqtt) mqtt=1 && shift && continue ;;
    --pace) export ORVEK_BENCH_PACE_MS="${2:?--pace needs milliseconds}" ;;
    --frames) export ORVEK_BENCH_FRAMES="${2:?--frames needs a number}" ;;
    *) break ;;
  esac
  shift 2
done
for n in "${ORVEK_BENCH_PACE_MS-1}" "${ORVEK_BENCH_FRAMES-1}"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || smoke_fail "--pace and --frames want a whole number above 0, not '$n'"
done
[ -z "${ORVEK_BENCH_FRAMES:-}" ] || [ -n "${ORVEK_BENCH_PACE_MS:-}" ] ||
  smoke_fail "--frames counts paced frames: give --pace too"
program="$build/bench/frame_paint_bench"
[ -x "$program" ] || smoke_fail "no $program (build it: cmake --build $build --target frame_paint_bench)"
command -v Xvfb >/dev/null || smoke_fail "missing Xvfb (scripts/setup installs xvfb)"

smoke_make_work
trap smoke_cleanup EXIT
trap 'exit 130' INT TERM HUP
smoke_start_x
if [ -n "$mqtt" ]; then
  # The window publishes every reading to a mosquitto of our own on a free port.
  [ -x /usr/sbin/mosquitto ] || smoke_fail "no /usr/sbin/mosquitto (scripts/setup installs it)"
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$smoke_work/mosquitto.conf"
  /usr/sbin/mosquitto -c "$smoke_work/mosquitto.conf" >"$smoke_work/mosquitto.log" 2>&1 &
  broker=$!
  trap 'kill "$broker" 2>/dev/null; smoke_cleanup' EXIT
  sleep 0.5
  export ORVEK_BENCH_MQTT_PORT="$port"
  echo "publishing every reading to mosquitto on 127.0.0.1:$port"
fi
echo "frame_paint_bench on Xvfb $DISPLAY (QT_QPA_PLATFORM=xcb); the receive handler's gathering" \
  "wait is set to 0 ms, so each figure is decode + draw + paint; loadavg $(cat /proc/loadavg)"
run=("$program")
if [ -n "$callgrind" ]; then
  command -v valgrind >/dev/null || smoke_fail "missing valgrind (scripts/setup bench installs it)"
  # A dump after each frame is fed: each file after the window's set-up holds one whole frame.
  run=(valgrind --tool=callgrind --callgrind-out-file="$callgrind.%p"
    "--dump-after=orvek::RecordingPort::feed*" "$program")
fi
QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 ORVEK_XVFB_PID="$smoke_xvfb_pid" "${run[@]}" "$@"
echo "loadavg after: $(cat /proc/loadavg)"
smoke_failed=0
