#!/usr/bin/env bash
# How long a fresh clone's test build takes: wall and CPU seconds of `scripts/build` (everything,
# tests and benchmarks included, as scripts/test builds it) into an empty build folder.
#
#   bench/test_build.sh [COMMIT]      (default: HEAD of this repository)
#
# Run it as the machines that build it are: `taskset -c 0,1 bench/test_build.sh` gives the build
# two cores (scripts/build runs as many jobs as nproc says). No compiler cache: a fresh clone has
# none. Packages are taken as installed. The clone is removed afterwards unless ORVEK_KEEP is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit="${1:-HEAD}"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvek-test-build.XXXXXX")"
cleanup() { [ -n "${ORVEK_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

git clone --quiet --no-local "$root" "$work/clone"
git -C "$work/clone" checkout --quiet --detach "$commit"
echo "test_build: $(git -C "$work/clone" log -1 --format='%h %s' | cut -c1-72) on $(nproc) cores" >&2
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
# GNU time's format: wall, user and system seconds of the whole build.
/usr/bin/time -f '%e %U %S' -o "$work/time" \
  "$work/clone/scripts/build" -DBUILD_TESTING=ON >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; exit 1; }
read -r wall user sys <"$work/time"
targets="$(grep -c '^\[' "$work/build.log" || true)"
printf 'test_build: %.1f s wall; CPU %.1f s (user %.1f, system %.1f); %s build steps\n' \
  "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$user" "$sys" "$targets"
