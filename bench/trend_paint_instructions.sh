#!/usr/bin/env bash
# Instructions per paint of the trends window (trend_window_bench's BM_TrendPaintPlots, 900×600,
# the span full at two frames a second), counted by callgrind, which other work on the machine
# does not change as it changes wall time. Compare two builds of two commits with it, or the
# plot drawn by Qt Charts instead (BENCH=trend_charts_bench):
#
#   [BENCH=…] bench/trend_paint_instructions.sh [BUILD] [SPAN_MINUTES…]
#   (defaults: trend_window_bench, build-release, 5 60 360 1440)
set -euo pipefail
build="${1:-build-release}"
shift || true
spans=("$@")
[ ${#spans[@]} -gt 0 ] || spans=(5 60 360 1440)
bench="$build/bench/${BENCH:-trend_window_bench}"
[ -x "$bench" ] || { echo "trend_paint_instructions: no $bench (build it first)" >&2; exit 2; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
listed="$(QT_QPA_PLATFORM=offscreen "$bench" --benchmark_list_tests 2>/dev/null)"
for span in "${spans[@]}"; do
  if ! grep -qx "BM_TrendPaintPlots/$span" <<<"$listed"; then
    echo "trend_paint_instructions: $bench has no span of $span minutes" >&2
    continue
  fi
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    "$bench" --benchmark_filter="^BM_TrendPaintPlots/$span\$" --benchmark_min_time=0.2 \
    >/dev/null 2>&1
  # The render calls and their instructions, from the benchmark's own calls of QWidget::render.
  line="$(callgrind_annotate --tree=caller --inclusive=yes "$out/cg" 2>/dev/null |
    grep -B1 -E '\* .*QWidget::render\(QPaintDevice' | grep -E '< .*BM_TrendPaintPlots' |
    head -1 || true)"
  ir="$(sed -E 's/^ *([0-9,]+).*/\1/; s/,//g' <<<"$line")"
  calls="$(sed -E 's/.*\(([0-9]+)x\).*/\1/' <<<"$line")"
  if [ -z "$ir" ] || [ -z "$calls" ]; then
    echo "trend_paint_instructions: no render calls counted for $span minutes" >&2
    continue
  fi
  printf '%5s min: %6.2f M instructions per paint (%s paints)\n' "$span" \
    "$(awk -v ir="$ir" -v n="$calls" 'BEGIN { print ir / n / 1e6 }')" "$calls"
done
