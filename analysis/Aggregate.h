#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/Events.h"
#include "analysis/Recording.h"

// Aggregation as IEC 61000-4-30 does it, as far as readings about a second apart allow: the RMS
// of the readings (the square root of the mean of their squares) in each interval of the UTC
// clock, 10 minutes for the phase voltages and the unbalance (00:00, 00:10, … UTC, not from the
// recording's start; an offset of +05:45 does not move them), 10 seconds for the frequency.
//
// Invalid: an interval with fewer than two thirds of the readings it should hold, the expected
// number being its length over the median spacing of the readings that carry the quantity (about
// 0.5 s for the voltages, which both frames carry, and 1 s for the frequency, which only the
// TechFrame does).
//
// Flagged: an interval that a dip, swell or interruption touches, left out of the statistics so
// that one event is not counted twice. An event longer than the interval itself is a sustained
// variation and flags nothing: the intervals it covers count as measured. Otherwise an
// overvoltage of hours, one long swell by the threshold, would flag itself out of the voltage
// verdict.
namespace orvek::analysis {

struct AggregateValue {
    std::int64_t start = 0;  // ms UTC, on the interval's tick
    double value = 0;        // the RMS; NaN with no reading in it
    std::int32_t readings = 0;
    bool invalid = false;
    bool flagged = false;
};

struct AggregateSeries {
    std::int64_t lengthMs = 0;
    double spacingMs = 0;         // the median spacing of the readings that carry the quantity
    double expectedReadings = 0;  // lengthMs / spacingMs
    // Every interval from the first reading's to the last's, in time order; those of a gap longer
    // than kLongestFilledGapMs are left out.
    std::vector<AggregateValue> values;
};

inline constexpr std::int64_t kTenMinutesMs = 600'000;
inline constexpr std::int64_t kTenSecondsMs = 10'000;
inline constexpr std::int64_t kLongestFilledGapMs = 7 * 86'400'000LL;

// The intervals of `lengthMs` over `range` of the value `value(i)` gives for reading i (NaN: the
// reading carries none); `spacingMs` for the expected count.
AggregateSeries aggregateRms(const Recording& r, IndexRange range, std::int64_t lengthMs,
                             double spacingMs, const std::function<double(std::size_t)>& value);

// Marks the intervals the events touch, but for events longer than the interval.
void flagIntervals(AggregateSeries& series, const std::vector<Event>& events);

// The four series the assessment uses.
struct Aggregates {
    std::array<AggregateSeries, 3> voltage;  // 10-minute, per phase
    // 10-minute u2 in %: the RMS of the per-reading u2 values. IEC 61000-4-30 aggregates the
    // ratio measured over each basic interval, and a reading is ours; it also keeps a reading
    // with one phase missing as the large u2 it is, where RMS-aggregated components would
    // dilute it into the readings around it.
    AggregateSeries unbalance;
    AggregateSeries frequency;  // 10-second, tech rows only
};

// All four, flagged by `events`. A marked reading left out is no reading of its interval: the
// interval's RMS is of the others, and enough of them must remain for it to be valid.
Aggregates aggregate(const Recording& r, IndexRange range, const std::vector<Event>& events,
                     MarkedReadings marked = MarkedReadings::LeftOut);

}  // namespace orvek::analysis
