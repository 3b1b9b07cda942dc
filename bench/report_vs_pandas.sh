#!/usr/bin/env bash
# The report beside pandas on readings logs at the instrument's pace: a day, a week and four
# weeks of daily logs (one kkk and one tech row a second, bench/make_week_logs.cpp), each timed
# one after the other in the same run: pandas.read_csv of the files (Debian's /usr/bin/python3
# with python3-pandas, scripts/setup bench), our load and whole analysis (analysis_summary), then
# the real program, orvek-report --json, --out (the PDF) and --xlsx, each with its wall time and
# peak resident memory (GNU time's %M). Each is run once before it is measured, so all read the
# files from the page cache. The goals are checked for the week: --json in at most half of
# pandas' time, the PDF within 1.5 times the JSON's, at most 200 MB resident.
#   bench/report_vs_pandas.sh [BUILD_DIR] [DAYS...]   (default: build, 1 7 28)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
spans=("$@")
[ ${#spans[@]} -gt 0 ] || spans=(1 7 28)
for tool in "$build/bench/make_week_logs" "$build/bench/analysis_summary" \
  "$build/tools/orvek-report"; do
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
measure() {  # NAME COMMAND...: wall seconds and peak MB, kept in $seconds and $mb
  local name="$1"
  shift
  "$@" >/dev/null
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out"
  read -r seconds kb <"$work/time"
  mb=$((kb / 1024))
  printf '  %-28s %6.2f s  %5d MB\n' "$name" "$seconds" "$mb"
}
verdict() {  # WHAT HOLDS(0/1)
  if [ "$2" = 1 ]; then echo "    ok: $1"; else echo "    MISSED: $1"; fi
}

for days in "${spans[@]}"; do
  dir="$work/logs-$days"
  mkdir -p "$dir"
  "$build/bench/make_week_logs" "$dir" "$days"
  size=$(du -sm "$dir" | cut -f1)
  echo "$days day(s): $(ls "$dir" | wc -l) files, $size MB"
  measure "pandas.read_csv" /usr/bin/python3 -c "$pandas_read" "$dir"
  pandas=$seconds
  measure "load + analysis" "$build/bench/analysis_summary" "$dir"
  grep -E '^  load' "$work/out" | sed 's/^  /    (/; s/$/)/'
  measure "orvek-report --json" "$build/tools/orvek-report" --json "$dir"
  json=$seconds json_mb=$mb
  measure "orvek-report --out (PDF)" "$build/tools/orvek-report" --out "$work/r.pdf" "$dir"
  pdf=$seconds pdf_mb=$mb
  measure "orvek-report --xlsx" "$build/tools/orvek-report" --xlsx "$work/r.xlsx" "$dir"
  xlsx_mb=$mb
  # The goals hold for a week; a day's PDF is mostly Qt Gui's start, four weeks' memory the
  # readings themselves.
  if [ "$days" -eq 7 ]; then
    verdict "--json $json s <= half of pandas' $pandas s" \
      "$(awk -v a="$json" -v b="$pandas" 'BEGIN { print (a <= b / 2) ? 1 : 0 }')"
    verdict "--out $pdf s <= 1.5 x --json's $json s" \
      "$(awk -v a="$pdf" -v b="$json" 'BEGIN { print (a <= 1.5 * b) ? 1 : 0 }')"
    most=$json_mb
    for m in "$pdf_mb" "$xlsx_mb"; do [ "$m" -gt "$most" ] && most=$m; done
    verdict "peak $most MB <= 200 MB" "$([ "$most" -le 200 ] && echo 1 || echo 0)"
  fi
  rm -rf "$dir"
done
