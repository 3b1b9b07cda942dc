#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/ColumnPyramid.h"
#include "analysis/Energy.h"
#include "analysis/Recording.h"

// What the trends window plots of a recording: its own columns and the quantities derived from
// each reading, each series with its pyramid of columns, made when first asked for and extended
// as a live recording grows. Pure; the window only draws what this returns.
namespace orvek::analysis {

// Quantities derived per reading (analysis/Derived.h, analysis/Energy.h), numbered after the
// recording's own columns.
enum class DerivedQuantity : int {
    VoltageU2,  // %: negative-sequence unbalance of the voltages
    VoltageU0,  // %: zero-sequence
    CurrentU2,
    CurrentU0,
    CurrentSum,      // A: |Ia + Ib + Ic|, beside the measured N
    PowerP,          // W: the three phases together
    PowerQ,          // var
    PowerS,          // VA
    ActiveImport,    // kWh since the recording's first reading
    ActiveExport,    // kWh, positive
    ReactiveImport,  // kvarh
    ReactiveExport,  // kvarh, positive
};
inline constexpr int kDerivedCount = static_cast<int>(DerivedQuantity::ReactiveExport) + 1;

// A series: a Quantity's index, or kQuantityCount plus a DerivedQuantity's.
using SeriesId = int;
inline constexpr int kSeriesCount = kQuantityCount + kDerivedCount;
constexpr SeriesId seriesOf(Quantity q) {
    return static_cast<int>(q);
}
constexpr SeriesId seriesOf(DerivedQuantity d) {
    return kQuantityCount + static_cast<int>(d);
}

// "VoltageA" … "CosC" as the readings log names its columns, then "VoltageU2" … "ReactiveExport".
QString seriesKey(SeriesId s);
// Frequency and the N current come with tech rows only: a kkk row without them is no gap.
bool techOnly(SeriesId s);
bool carries(const Recording& r, std::size_t i, SeriesId s);
// Energy counts up: over a span, what it added is the figure, not its mean.
bool cumulative(SeriesId s);

class PlotSeries {
  public:
    // `gapMs`: the spacing past which the energy is not integrated (Spacing's gap rule).
    PlotSeries(const Recording& r, std::int64_t gapMs);
    PlotSeries(const PlotSeries&) = delete;
    PlotSeries& operator=(const PlotSeries&) = delete;

    const Recording& recording() const { return r_; }
    std::int64_t gapMs() const { return gapMs_; }
    // Every reading's value of `s`, NaN where it has none; extended to readings appended since.
    const std::vector<float>& values(SeriesId s);
    const ColumnPyramid& pyramid(SeriesId s);
    // The recording lost readings at its start or began anew: everything is made again when
    // next asked for.
    void reset();
    // What the derived columns and pyramids hold now, in bytes.
    std::size_t bytes() const;

  private:
    void extendDerived(DerivedQuantity d);
    void extendEnergy();

    const Recording& r_;
    std::int64_t gapMs_;
    std::array<std::vector<float>, kDerivedCount> derived_;
    std::array<ColumnPyramid, kSeriesCount> pyramids_;
    EnergyIntegrator energy_;
    std::size_t energyRows_ = 0;  // readings through energy_
};

// One series over the plots' pixel columns: column k holds readings [bounds[k], bounds[k + 1]).
// `joined[k]`: the first value of column k is joined by a line to the series' value before it,
// which lies no more than `silenceMs` earlier with no reading that should carry the series
// between them; `before` and `after` are the values beyond the first and last column, for the
// lines in from the left edge and out to the right.
struct SeriesColumns {
    std::vector<ColumnCell> cells;
    std::vector<std::uint8_t> joined;
    std::optional<std::size_t> before;
    std::optional<std::size_t> after;
    bool afterJoined = false;
};
SeriesColumns seriesColumns(PlotSeries& series, SeriesId s, const std::vector<std::size_t>& bounds,
                            std::int64_t silenceMs);
// Whether readings a < b of `s` are joined by a line under that rule.
bool joinedValues(const Recording& r, SeriesId s, std::size_t a, std::size_t b,
                  std::int64_t silenceMs);

// The reading the plots show at a pixel column [fromMs, toMs) whose middle is `atMs`: the one
// nearest the middle, when one lies in the column or the readings either side are at most
// `silenceMs` apart (a line runs through it); none in a pause or beyond the readings.
std::optional<std::size_t> readingAt(const Recording& r, std::int64_t atMs, std::int64_t fromMs,
                                     std::int64_t toMs, std::int64_t silenceMs);
// The reading nearest `i` (itself when it has one) with a value of `s`, within `silenceMs`.
std::optional<std::size_t> nearestWithValue(PlotSeries& series, SeriesId s, std::size_t i,
                                            std::int64_t silenceMs);

// A series over a span: SpanStats of the values of unmarked readings (a marked one is shown but
// would skew the figures, as it would the axis), how many marked values were left out, and for
// a cumulative series what it added over the span.
struct SeriesStats {
    SpanStats stats;
    std::size_t markedLeftOut = 0;
    double added = std::nan("");
};
SeriesStats seriesStats(const Recording& r, const std::vector<float>& values, IndexRange range,
                        bool isCumulative);

}  // namespace orvek::analysis
