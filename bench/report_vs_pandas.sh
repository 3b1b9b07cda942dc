#!/usr/bin/env bash
# The analysis beside pandas on readings logs at the instrument's pace: a day, a week and four
# weeks of daily logs (one kkk and one tech row a second, bench/make_week_logs.cpp), each timed
# one after the other in the same run: pandas.read_csv of the files (Debian's /usr/bin/python3
# with python3-pandas, scripts/setup bench), then our load and whole analysis
# (analysis_summary), each with its wall time and peak resident memory (GNU time's %M). Each is
# run once before it is measured, so both read the files from the page cache.
#   bench/report_vs_pandas.sh [BUILD_DIR] [DAYS...]   (default: build, 1 7 28)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
spans=("$@")
[ ${#spans[@]} -gt 0 ] || spans=(1 7 28)
for tool in "$build/bench/make_week_logs" "$build/bench/analysis_summary"; do
  [ -x "$tool" ] || { echo "report_vs_pandas: no $tool (build with -DBUILD_TESTING=ON)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pandas' 2>/dev/null ||
  { echo "report_vs_pandas: no pandas for /usr/bin/python3 (scripts/setup bench)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

pandas_read='
import glob, sys
import pandas as pd
frames = [pd.read_csv(f) for f in sorted(glob.glob(sys.argv[1] + "/*.csv"))]
print(sum(len(f) for f in frames), "rows")
'
measure() {  # NAME COMMAND...: wall seconds and peak MB
  local name="$1"
  shift
  "$@" >/dev/null
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out"
  read -r seconds kb <"$work/time"
  printf '  %-28s %6.2f s  %5d MB\n' "$name" "$seconds" $((kb / 1024))
}

for days in "${spans[@]}"; do
  dir="$work/logs-$days"
  mkdir -p "$dir"
  "$build/bench/make_week_logs" "$dir" "$days"
  size=$(du -sm "$dir" | cut -f1)
  echo "$days day(s): $(ls "$dir" | wc -l) files, $size MB"
  measure "pandas.read_csv" /usr/bin/python3 -c "$pandas_read" "$dir"
  measure "load + analysis" "$build/bench/analysis_summary" "$dir"
  grep -E '^  load' "$work/out" | sed 's/^  /    (/; s/$/)/'
  rm -rf "$dir"
done
