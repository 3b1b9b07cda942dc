#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

#include "core/ValueRules.h"

namespace orvek {

// Two live readings further apart than this are not joined by a line: the instrument sends a frame
// about every second, so a longer silence is a pause in reception and is drawn as one. (A recording
// loaded from files breaks its lines at the analysis' gaps instead, where its marks show them.)
inline constexpr qint64 kTrendSilenceMsecs = 10'000;

// The time range the plots show. Live, while the history is shorter than the span, the range
// starts at the oldest sample and is only as long as the next of a few round durations past the
// history's length (a minute of a day's span fills half the width, not one pixel at its right
// edge); the steps are few, so the layout changes a few times a day, not at every frame. Once the
// history covers the span, the range is the span up to the newest sample, and scrolls with it.
// A span the user chose (record/TrendZoom.h) does not scroll.
struct TrendRange {
    qint64 start = 0, end = 0;
    bool scrolling = false;  // the newest sample stays at the right edge
    qint64 msecs() const { return end - start; }
    bool operator==(const TrendRange&) const = default;
};
TrendRange shownRange(qint64 oldestMsecs, qint64 newestMsecs, qint64 spanMsecs);

// Where the shown range falls on the plots' pixels: one column of columnMsecs per pixel, columns
// numbered from the epoch so that a sample keeps its column as the plot scrolls.
struct TrendGeometry {
    int left = 0;   // x of the first pixel inside the frame
    int width = 2;  // pixels inside the frame
    double columnMsecs = 1000;
    qint64 firstIndex = 0;  // the column drawn at `left`

    qint64 indexOf(qint64 msecs) const;
    qint64 lastIndex() const { return firstIndex + width - 1; }
    int xOfIndex(qint64 index) const { return left + static_cast<int>(index - firstIndex); }
    // The pixel whose column holds `msecs`.
    int xOfTime(qint64 msecs) const { return xOfIndex(indexOf(msecs)); }
    qint64 indexAt(int x) const { return firstIndex + (x - left); }
    bool inside(int x) const { return x >= left && x < left + width; }
    // The first millisecond of a column, and the middle of it.
    qint64 columnStart(qint64 index) const;
    qint64 columnMiddle(qint64 index) const;
};
// The range's first column at `left` (the newest sample's at the right edge when it scrolls),
// its duration over width - 1 columns, so the newest sample always falls inside.
TrendGeometry trendGeometry(const TrendRange& shown, int left, int width);

// A value axis over [lo, hi] widened to whole steps of 1, 2 or 5 times a power of ten, with about
// `ticks` steps. An empty range is widened around its value.
struct TrendAxis {
    double lo = 0, hi = 1, step = 1;
    int steps() const;
    // The value of step j, summed in extended precision so that labels read 0.3, not 0.30000001.
    Extended value(int j) const;
};
TrendAxis niceAxis(double lo, double hi, int ticks);

// Times of the labelled ticks in [startMsecs, endMsecs]: whole seconds, minutes or hours of the
// local clock (`offsetSeconds` east of UTC), at least `minSpacingPx` apart at `msecsPerPixel`,
// every `*stepMsecs` (set when given).
std::vector<qint64> timeTicks(qint64 startMsecs, qint64 endMsecs, double msecsPerPixel,
                              int minSpacingPx, int offsetSeconds, qint64* stepMsecs = nullptr);
// "hh:mm:ss" of the local clock.
QString clockText(qint64 msecs, int offsetSeconds);
// A tick's label at ticks `stepMsecs` apart: "hh:mm:ss" below a minute, "hh:mm" above, and the
// day ("17.12") at midnight, so a day's span says where the date changes.
QString tickText(qint64 msecs, qint64 stepMsecs, int offsetSeconds);

// Where [fromMsecs, toMsecs] falls on the plots' pixels, clipped to the frame: the first and last
// x, at least one pixel wide so that an event of a second on a week's plot is still seen; none
// when it lies wholly outside the shown range.
std::optional<std::pair<int, int>> markPixels(const TrendGeometry& g, qint64 fromMsecs,
                                              qint64 toMsecs);

}  // namespace orvek
