#include "analysis/Aggregate.h"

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
    if (range.empty()) return s;
    const std::int64_t first = tickOf(r.time[range.begin], lengthMs);
    const std::int64_t last = tickOf(r.time[range.end - 1], lengthMs);
    const std::size_t n = static_cast<std::size_t>((last - first) / lengthMs) + 1;
    s.values.resize(n);
    std::vector<double> squares(n, 0.0);
    for (std::size_t k = 0; k < n; ++k)
        s.values[k].start = first + static_cast<std::int64_t>(k) * lengthMs;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const double v = value(i);
        if (std::isnan(v)) continue;
        const std::size_t k = static_cast<std::size_t>((r.time[i] - first) / lengthMs);
        squares[k] += v * v;
        ++s.values[k].readings;
    }
    for (std::size_t k = 0; k < n; ++k) {
        AggregateValue& a = s.values[k];
        a.value = a.readings > 0 ? std::sqrt(squares[k] / a.readings) : std::nan("");
        // 3n < 2e rather than n < 2e/3: 800 readings of 1200 expected are enough.
        a.invalid = s.expectedReadings <= 0 ||
                    3.0 * static_cast<double>(a.readings) < 2.0 * s.expectedReadings - 1e-9;
    }
    return s;
}

void flagIntervals(AggregateSeries& series, const std::vector<Event>& events) {
    if (series.values.empty()) return;
    const std::int64_t first = series.values.front().start;
    const std::int64_t length = series.lengthMs;
    const std::int64_t n = static_cast<std::int64_t>(series.values.size());
    for (const Event& e : events) {
        if (e.end - e.start > length) continue;  // sustained: its intervals count as measured
        // The event holds [start, end): at `end` the voltage is back. One seen at a single reading
        // holds that instant.
        const std::int64_t end = std::max(e.end, e.start + 1);
        std::int64_t k0 = (e.start - first) / length;
        std::int64_t k1 = (end - 1 - first) / length;
        if (e.start < first) k0 = 0;
        if (end - 1 < first) continue;
        k1 = std::min(k1, n - 1);
        for (std::int64_t k = std::max<std::int64_t>(0, k0); k <= k1; ++k)
            series.values[static_cast<std::size_t>(k)].flagged = true;
    }
}

Aggregates aggregate(const Recording& r, IndexRange range, const std::vector<Event>& events) {
    Aggregates a;
    for (int k = 0; k < 3; ++k) {
        const Quantity q = phaseOf(Quantity::VoltageA, k);
        const std::vector<float>& c = r.column(q);
        a.voltage[k] = aggregateRms(r, range, kTenMinutesMs, quantitySpacing(r, range, q).medianMs,
                                    [&](std::size_t i) { return static_cast<double>(c[i]); });
        flagIntervals(a.voltage[k], events);
    }
    std::vector<float> u2(range.size());
    for (std::size_t i = range.begin; i < range.end; ++i)
        u2[i - range.begin] = static_cast<float>(voltageSequence(r, i).u2);
    const Spacing unbalanceSpacing =
        readingSpacing(r, range, [&](std::size_t i) { return hasValue(u2[i - range.begin]); });
    a.unbalance = aggregateRms(r, range, kTenMinutesMs, unbalanceSpacing.medianMs,
                               [&](std::size_t i) { return double{u2[i - range.begin]}; });
    flagIntervals(a.unbalance, events);
    const std::vector<float>& f = r.column(Quantity::Frequency);
    a.frequency = aggregateRms(r, range, kTenSecondsMs,
                               quantitySpacing(r, range, Quantity::Frequency).medianMs,
                               [&](std::size_t i) { return static_cast<double>(f[i]); });
    flagIntervals(a.frequency, events);
    return a;
}

}  // namespace orvek::analysis
