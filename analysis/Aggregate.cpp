#include "analysis/Aggregate.h"

#include <algorithm>
#include <cmath>

#include "analysis/Derived.h"
#include "analysis/Spacing.h"

namespace orvek::analysis {
namespace {

std::int64_t tickOf(std::int64_t t, std::int64_t length) {
    // Floor division: times before 1970 still fall on the tick below.
    const std::int64_t q = t / length;
    return (t % length < 0 ? q - 1 : q) * length;
}

}  // namespace

AggregateSeries aggregateRms(const Recording& r, IndexRange range, std::int64_t lengthMs,
                             double spacingMs, const std::function<double(std::size_t)>& value) {
    AggregateSeries s;
    s.lengthMs = lengthMs;
    s.spacingMs = spacingMs;
    s.expectedReadings = spacingMs > 0 ? static_cast<double>(lengthMs) / spacingMs : 0;
    std::vector<double> squares;
    const auto open = [&](std::int64_t start) {
        AggregateValue v;
        v.start = start;
        s.values.push_back(v);
        squares.push_back(0.0);
    };
    const std::int64_t maxEmpty = kLongestFilledGapMs / lengthMs;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const double v = value(i);
        if (std::isnan(v)) continue;
        const std::int64_t tick = tickOf(r.time[i], lengthMs);
        if (s.values.empty()) {
            open(tick);
        } else if (tick > s.values.back().start) {
            // The intervals of a gap are there, empty and invalid, unless the gap is so long
            // (a PC clock a year off) that listing them would only take memory.
            const std::int64_t empty = (tick - s.values.back().start) / lengthMs - 1;
            if (empty <= maxEmpty)
                for (std::int64_t k = 1; k <= empty; ++k) open(s.values.back().start + lengthMs);
            open(tick);
        } else if (tick < s.values.back().start) {
            continue;  // out of order: a recording is in time order, so never
        }
        squares.back() += v * v;
        ++s.values.back().readings;
    }
    for (std::size_t k = 0; k < s.values.size(); ++k) {
        AggregateValue& a = s.values[k];
        a.value = a.readings > 0 ? std::sqrt(squares[k] / a.readings) : std::nan("");
        // 3n < 2e rather than n < 2e/3: 800 readings of 1200 expected are enough.
        a.invalid = s.expectedReadings <= 0 ||
                    3.0 * static_cast<double>(a.readings) < 2.0 * s.expectedReadings - 1e-9;
    }
    return s;
}

void flagIntervals(AggregateSeries& series, const std::vector<Event>& events) {
    const std::int64_t length = series.lengthMs;
    for (const Event& e : events) {
        if (e.end - e.start > length) continue;  // sustained: its intervals count as measured
        // The event holds [start, end): at `end` the voltage is back. One seen at a single reading
        // holds that instant.
        const std::int64_t end = std::max(e.end, e.start + 1);
        auto it =
            std::lower_bound(series.values.begin(), series.values.end(), e.start - length + 1,
                             [](const AggregateValue& v, std::int64_t t) { return v.start < t; });
        for (; it != series.values.end() && it->start < end; ++it) it->flagged = true;
    }
}

Aggregates aggregate(const Recording& r, IndexRange range, const std::vector<Event>& events,
                     MarkedReadings marked) {
    Aggregates a;
    const double nan = std::nan("");
    // The expected counts come from the spacing of all readings that carry the quantity, marked
    // or not: a marked reading is one that came, and leaving it out leaves its interval short.
    for (int k = 0; k < 3; ++k) {
        const Quantity q = phaseOf(Quantity::VoltageA, k);
        const std::vector<float>& c = r.column(q);
        a.voltage[k] = aggregateRms(
            r, range, kTenMinutesMs, quantitySpacing(r, range, q).medianMs, [&](std::size_t i) {
                return takesPart(r, i, marked) ? static_cast<double>(c[i]) : nan;
            });
        flagIntervals(a.voltage[k], events);
    }
    std::vector<float> u2(range.size());
    for (std::size_t i = range.begin; i < range.end; ++i)
        u2[i - range.begin] =
            takesPart(r, i, marked) ? static_cast<float>(voltageSequence(r, i).u2) : kNoValue;
    const Spacing unbalanceSpacing = readingSpacing(r, range, [&](std::size_t i) {
        return hasValue(u2[i - range.begin]) || !takesPart(r, i, marked);
    });
    a.unbalance = aggregateRms(r, range, kTenMinutesMs, unbalanceSpacing.medianMs,
                               [&](std::size_t i) { return double{u2[i - range.begin]}; });
    flagIntervals(a.unbalance, events);
    const std::vector<float>& f = r.column(Quantity::Frequency);
    a.frequency = aggregateRms(
        r, range, kTenSecondsMs, quantitySpacing(r, range, Quantity::Frequency).medianMs,
        [&](std::size_t i) { return takesPart(r, i, marked) ? static_cast<double>(f[i]) : nan; });
    flagIntervals(a.frequency, events);
    return a;
}

}  // namespace orvek::analysis
