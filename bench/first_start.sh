#!/usr/bin/env bash
# The first start as a new user has it: seconds from `scripts/run --demo` in a fresh clone (empty
# build folders) to the viewer's window on screen, in a private Xvfb. Packages already installed
# are not installed again, so this is the build and start alone; the apt part is not in it.
#
#   bench/first_start.sh [COMMIT]      (default: HEAD of this repository)
#
# Prints the wall time to the window and the CPU time (user + system) of everything scripts/run
# ran until then. The clone is removed afterwards unless ORVEK_SMOKE_KEEP is set.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/smoke"

commit="${1:-HEAD}"
smoke_need_tools
smoke_make_work
trap smoke_cleanup EXIT
trap 'exit 130' INT TERM

clone="$smoke_work/clone"
git clone --quiet --no-local "$smoke_root" "$clone"
git -C "$clone" checkout --quiet --detach "$commit"
smoke_say "fresh clone of $(git -C "$clone" log -1 --format='%h %s' | cut -c1-72)"

smoke_start_x
started=$(date +%s.%N)
# Its own process group, so a run stopped half-way takes its compilers with it.
setsid "$clone/scripts/run" --demo </dev/null >"$smoke_work/run.log" 2>&1 &
smoke_app_pid=$!
cleanup_group() { kill -- "-$smoke_app_pid" 2>/dev/null || true; smoke_cleanup; }
trap cleanup_group EXIT

until xdotool search --onlyvisible --name "^${smoke_caption//./\\.}\$" >/dev/null 2>&1; do
  kill -0 "$smoke_app_pid" 2>/dev/null ||
    smoke_fail "scripts/run ended before a window showed: $(tail -n 20 "$smoke_work/run.log")"
  sleep 0.2
done
shown=$(date +%s.%N)

# CPU time of the whole tree: what scripts/run waited for (the build) plus the viewer so far.
# The viewer's own share is small and is read from /proc before it is stopped.
tick="$(getconf CLK_TCK)"
read -r -a stat <"/proc/$smoke_app_pid/stat"
viewer_cpu=$(((stat[13] + stat[14]) * 100 / tick))  # hundredths of a second
cutime=$(((stat[15] + stat[16]) * 100 / tick))       # its waited-for children: the build
smoke_failed=0
printf 'first_start: window after %.1f s wall; CPU %d.%02d s (build %d.%02d s, viewer %d.%02d s)\n' \
  "$(awk -v a="$started" -v b="$shown" 'BEGIN { print b - a }')" \
  $(((viewer_cpu + cutime) / 100)) $(((viewer_cpu + cutime) % 100)) \
  $((cutime / 100)) $((cutime % 100)) $((viewer_cpu / 100)) $((viewer_cpu % 100))
