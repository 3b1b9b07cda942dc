#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <deque>
#include <vector>

#include "record/TrendHistory.h"

namespace orvek {

// Two samples further apart than this are not joined by a line: the instrument sends a frame about
// every second, so a longer silence is a pause in reception and is drawn as one.
inline constexpr qint64 kTrendSilenceMsecs = 10'000;

// One pixel column's worth of one series: the range of its values and the first and last of them,
// so lines through the columns look like lines through every sample.
struct TrendCell {
    float lo = 0, hi = 0, first = 0, last = 0;
    bool has = false;     // the column holds a value of this series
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

    double columnMsecs() const { return columnMsecs_; }
    qint64 indexOf(qint64 msecs) const;
    qint64 firstIndex() const { return first_; }
    int count() const { return static_cast<int>(columns_.size()); }
    const TrendCell& cell(int column, int series) const {
        return columns_[static_cast<std::size_t>(column)][static_cast<std::size_t>(series)];
    }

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
};
TrendAxis niceAxis(double lo, double hi, int ticks);

// Times of the labelled ticks in [startMsecs, endMsecs]: whole seconds, minutes or hours of the
// local clock (`offsetSeconds` east of UTC), at least `minSpacingPx` apart at `msecsPerPixel`.
std::vector<qint64> timeTicks(qint64 startMsecs, qint64 endMsecs, double msecsPerPixel,
                              int minSpacingPx, int offsetSeconds);
// "hh:mm:ss" of the local clock.
QString clockText(qint64 msecs, int offsetSeconds);

}  // namespace orvek
