#!/usr/bin/env bash
# What each of the window's drawing shortcuts saves: runs bench/frame_paint_bench.sh (the real
# window on Xvfb, one frame from the port to the painted window) with all of them on, with each
# switched off in turn by its environment variable, and with all off, in interleaved rounds so
# that other work on the machine falls on every setting alike.
#
#   bench/drawing_pieces.sh [--build DIR] [--rounds N] [--seconds S]   (defaults: build, 3, 2)
#   bench/drawing_pieces.sh --instructions [--build DIR]
#
# Output: one row per setting and frame kind (the simulated network's KkkFrames and TechFrames,
# where every value changes). "window CPU" is the window's process, all threads, in µs per frame;
# "Xvfb CPU" the X server's on top; both the median over the rounds, with the lowest and highest
# in brackets. "saves" is what switching the piece off costs more than all on, as a share of the
# window's CPU per frame with all on.
#
# --instructions counts instructions instead, which other work on the machine does not change:
# each setting once under callgrind (bench/frame_paint_bench.sh --callgrind), the simulated
# network's KkkFrames, the median over the frames of the window's instructions from one frame
# being fed to the next (a frame's receive, draw and paint); the few that hold the window's
# set-up fall outside the median. About 20 s per setting.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
rounds=3
seconds=2
instructions=0
while [ $# -gt 0 ]; do
  case "$1" in
    --instructions)
      instructions=1
      shift
      continue
      ;;
    --build) build="${2:?--build needs a folder}" ;;
    --rounds) rounds="${2:?--rounds needs a number}" ;;
    --seconds) seconds="${2:?--seconds needs a number}" ;;
    *)
      echo "drawing_pieces.sh: unknown argument '$1'" >&2
      exit 2
      ;;
  esac
  shift 2
done

settings=(
  "all on:"
  "plain labels:ORVEK_PLAIN_LABELS=1"
  "plain backdrops:ORVEK_PLAIN_BACKDROPS=1"
  "no box pictures:ORVEK_NO_BOX_PICTURES=1"
  "all off:ORVEK_PLAIN_LABELS=1 ORVEK_PLAIN_BACKDROPS=1 ORVEK_NO_BOX_PICTURES=1"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
names=()
for s in "${settings[@]}"; do names+=("${s%%:*}"); done

if [ "$instructions" = 1 ]; then
  for i in "${!settings[@]}"; do
    vars="${settings[$i]#*:}"
    # shellcheck disable=SC2086 # the variables are words
    env $vars "$root/bench/frame_paint_bench.sh" --build "$build" --callgrind "$work/cg-$i" \
      --benchmark_filter='kkk:1/sim:1' --benchmark_min_time=3 >/dev/null 2>&1
  done
  python3 - "$work" "${names[@]}" <<'EOF'
import glob, statistics, sys
work, names = sys.argv[1], sys.argv[2:]
def per_frame(i):
    counts = []
    for f in glob.glob(f"{work}/cg-{i}.*.*"):
        for line in open(f):
            if line.startswith(("summary:", "totals:")):
                counts.append(int(line.split()[1]))
                break
    return statistics.median(counts), len(counts)
base = per_frame(0)[0]
print(f"{'setting':<16} {'instructions per KkkFrame':<26} {'frames':<7} saves")
for i, name in enumerate(names):
    median, frames = per_frame(i)
    shown = "" if i == 0 else f"{(median - base) / base:+.0%}"
    print(f"{name:<16} {median / 1e6:>8.2f} M{'':<15} {frames:<7} {shown}")
EOF
  exit 0
fi

echo "loadavg before: $(cat /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for i in "${!settings[@]}"; do
    vars="${settings[$i]#*:}"
    # shellcheck disable=SC2086 # the variables are words
    env $vars "$root/bench/frame_paint_bench.sh" --build "$build" \
      --benchmark_filter='kkk:[01]/sim:1' --benchmark_min_time="$seconds" \
      --benchmark_out="$work/$i-$round.json" --benchmark_out_format=json >/dev/null
  done
done
echo "loadavg after: $(cat /proc/loadavg)"
python3 - "$work" "$rounds" "${names[@]}" <<'EOF'
import json, statistics, sys
work, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rows = {}
for i, name in enumerate(names):
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{i}-{r}.json"))["benchmarks"]:
            key = (name, "KkkFrame" if "kkk:1" in b["name"] else "TechFrame")
            rows.setdefault(key, []).append((b["window_cpu_us"], b.get("xvfb_cpu_us", float("nan"))))
def spread(values):
    return f"{statistics.median(values):6.0f} [{min(values):.0f}–{max(values):.0f}]"
print(f"{'setting':<16} {'frames':<10} {'window CPU µs':<22} {'Xvfb CPU µs':<22} saves")
for kind in ("KkkFrame", "TechFrame"):
    base = statistics.median(w for w, _ in rows[("all on", kind)])
    for name in names:
        window = [w for w, _ in rows[(name, kind)]]
        xvfb = [x for _, x in rows[(name, kind)]]
        saves = (statistics.median(window) - base) / base
        shown = "" if name == "all on" else f"{saves:+.0%}"
        print(f"{name:<16} {kind:<10} {spread(window):<22} {spread(xvfb):<22} {shown}")
EOF
