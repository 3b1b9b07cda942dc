#pragma once

#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <array>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/ValueRules.h"
#include "record/TrendHistory.h"

namespace orvek {

// Two samples further apart than this are not joined by a line: the instrument sends a frame about
// every second, so a longer silence is a pause in reception and is drawn as one.
inline constexpr qint64 kTrendSilenceMsecs = 10'000;

// The time range the plots show. While the history is shorter than the span, the range starts at
// the oldest sample and is only as long as the next of a few round durations past the history's
// length (a minute of a day's span fills half the width, not one pixel at its right edge); the
// steps are few, so the columns are rebuilt a few times a day, not at every frame. Once the
// history covers the span, the range is the span up to the newest sample, and scrolls with it.
struct TrendRange {
    qint64 start = 0, end = 0;
    bool scrolling = false;  // the newest sample stays at the right edge
    qint64 msecs() const { return end - start; }
    bool operator==(const TrendRange&) const = default;
};
TrendRange shownRange(qint64 oldestMsecs, qint64 newestMsecs, qint64 spanMsecs);
TrendRange shownRange(const TrendHistory& history, qint64 spanMsecs);  // empty history: {0, span}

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

// One pixel column's worth of one series: the range of its values and the first and last of them,
// so lines through the columns look like lines through every sample.
struct TrendCell {
    float lo = 0, hi = 0, first = 0, last = 0;
    // The range of the values of unmarked readings: a marked one (a "." the line may have
    // dropped) is drawn but takes no part in the axis.
    float scaleLo = 0, scaleHi = 0;
    bool has = false;     // the column holds a value of this series
    bool scaled = false;  // ... and one of an unmarked reading
    bool joined = false;  // `first` is joined to the series' value before it (no gap between)
};

// The history reduced to pixel columns of a fixed time width, kept up to date one sample at a
// time: a paint reads at most maxColumns columns, however long the history is. Columns are aligned
// on the epoch, so a sample always falls into the same column as the plot scrolls.
class TrendColumns {
  public:
    void reset(double columnMsecs, int maxColumns);
    // Samples come in time order; an older one than the last starts the columns anew.
    void add(const TrendSample& sample);
    void rebuild(const std::deque<TrendSample>& samples, double columnMsecs, int maxColumns);
    // From the sample at `from` on only: what lies before cannot reach the newest maxColumns.
    void rebuild(const std::deque<TrendSample>& samples, std::size_t from, double columnMsecs,
                 int maxColumns);

    double columnMsecs() const { return columnMsecs_; }
    int maxColumns() const { return maxColumns_; }
    qint64 indexOf(qint64 msecs) const;
    qint64 firstIndex() const { return first_; }
    int count() const { return static_cast<int>(columns_.size()); }
    const TrendCell& cell(int column, int series) const {
        return columns_[static_cast<std::size_t>(column)][static_cast<std::size_t>(series)];
    }
    // The lowest and highest value of unmarked readings of series [fromSeries, toSeries) in the
    // columns [fromIndex, toIndex]; none when they hold no such value.
    std::optional<std::pair<double, double>> range(qint64 fromIndex, qint64 toIndex, int fromSeries,
                                                   int toSeries) const;

  private:
    using Column = std::array<TrendCell, kTrendSeries>;
    void forget();

    double columnMsecs_ = 1000;
    int maxColumns_ = 1;
    qint64 first_ = 0;
    qint64 lastSampleMsecs_ = 0;
    std::deque<Column> columns_;
    // Per series: the time of its last value and whether a gap came after it.
    std::array<qint64, kTrendSeries> lastMsecs_{};
    std::array<bool, kTrendSeries> hasLast_{};
    std::array<bool, kTrendSeries> broken_{};
};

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

// The values the plots show at one pixel column: the sample nearest the column's middle, when one
// lies in the column or a line runs through it (the samples either side are joined); none in a
// pause, before the first sample or after the newest.
struct TrendReadout {
    qint64 atMsecs = 0;  // the column's middle
    bool has = false;
    TrendSample sample;
};
TrendReadout trendReadout(const TrendHistory& history, const TrendGeometry& geometry, int x);
// The names of the series ("Ua" … "Pc") and the unit of each plot ("В", "А", "Вт").
QString trendSeriesName(int series);
QString trendPlotUnit(int plot);

// "16.12.2026 14:30:05  Ua 220.1  Ub 221.2  Uc 219.3 В  ·  Ia … А  ·  Pa … Вт", a value that is no
// number as "не число"; "16.12.2026 14:30:05  нет данных" where the plots show nothing.
QString trendReadoutText(const TrendReadout& readout, const QTimeZone& zone);

}  // namespace orvek
