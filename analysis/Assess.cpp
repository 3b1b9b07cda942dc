/*
 * Judges aggregated intervals against two bands per criterion, and decides which nominal voltage
 * the bands should start from. assess() lays weeks over the span of all series and hands each
 * period to assessSeries(), which sorts its intervals into invalid, flagged and taken, counts the
 * taken ones outside each band and has firstBandKept() settle the share. wiringUse() works on the
 * recording itself, so its nominal can go into AssessOptions before assess() runs.
 */
#include "analysis/Assess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvek::analysis {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Both limits belong to the band; a NaN counts as outside.
bool within(const Band& b, double v) {
    return v >= b.low && v <= b.high;
}

const AggregateSeries& seriesOf(const Aggregates& a, Criterion c) {
    switch (c) {
        case Criterion::VoltageA:
            return a.voltage[0];
        case Criterion::VoltageB:
            return a.voltage[1];
        case Criterion::VoltageC:
            return a.voltage[2];
        case Criterion::Frequency:
            return a.frequency;
        case Criterion::Unbalance:
            break;
    }
    return a.unbalance;
}

}  // namespace

QString criterionName(Criterion c) {
    switch (c) {
        case Criterion::VoltageA:
            return QStringLiteral("VoltageA");
        case Criterion::VoltageB:
            return QStringLiteral("VoltageB");
        case Criterion::VoltageC:
            return QStringLiteral("VoltageC");
        case Criterion::Frequency:
            return QStringLiteral("Frequency");
        case Criterion::Unbalance:
            break;
    }
    return QStringLiteral("Unbalance");
}

Assessment assessSeries(const AggregateSeries& series, Criterion c, std::int64_t from,
                        std::int64_t to, const AssessOptions& o) {
    Assessment out;
    out.criterion = c;
    out.from = from;
    out.to = to;
    if (c == Criterion::Frequency) {
        const double f = o.nominalFrequency;
        out.first = {f * 0.99, f * 1.01};
        out.second = {f * 0.94, f * 1.04};
        out.requiredPercent = 99.5;
    } else if (c == Criterion::Unbalance) {
        // The infinite second band keeps n2 at 0, so the share alone decides.
        out.first = {-kInf, 2.0};
        out.second = {-kInf, kInf};
        out.requiredPercent = 95;
    } else {
        // For 230 V: 207 to 253 V, and 195.5 to 253 V for all values. The upper limits agree, so
        // one value above them adds to both n1 and n2 and fails the criterion whatever the share.
        const double u = o.nominalVoltage;
        out.first = {u * 0.90, u * 1.10};
        out.second = {u * 0.85, u * 1.10};
        out.requiredPercent = 95;
    }
    std::vector<double> taken;
    // Needs the values in time order, for the binary search and for stopping at `to`. An interval
    // starting on the border of two periods falls in the later one only.
    const auto first =
        std::lower_bound(series.values.begin(), series.values.end(), from,
                         [](const AggregateValue& v, std::int64_t t) { return v.start < t; });
    for (auto it = first; it != series.values.end() && it->start < to; ++it) {
        const AggregateValue& v = *it;
        if (v.invalid) {
            ++out.invalid;
        } else if (v.flagged) {
            ++out.flagged;
        } else {
            taken.push_back(v.value);
            if (!within(out.first, v.value)) ++out.n1;
            if (!within(out.second, v.value)) ++out.n2;
        }
    }
    out.n = static_cast<std::int64_t>(taken.size());
    const double nan = std::nan("");
    // With nothing to judge the verdict is NoData, and leaving here keeps the code below from an
    // empty vector and a division by zero.
    if (taken.empty()) {
        out.percentWithin = out.p95 = out.minimum = out.maximum = nan;
        out.verdict = Verdict::NoData;
        return out;
    }
    const auto [lo, hi] = std::minmax_element(taken.begin(), taken.end());
    out.minimum = *lo;
    out.maximum = *hi;
    out.percentWithin = 100.0 * static_cast<double>(out.n - out.n1) / static_cast<double>(out.n);
    out.p95 = percentile(taken, 95);
    out.verdict = firstBandKept(out) && out.n2 == 0 ? Verdict::Pass : Verdict::Fail;
    return out;
}

bool firstBandKept(const Assessment& a) {
    // In tenths of a percent, for 99.5 %.
    const auto allowed10 =
        static_cast<std::int64_t>(std::llround((100.0 - a.requiredPercent) * 10));
    // At 95 %, allowed10 is 50: a full week of 1008 ten-minute values may have 50 outside (50000 ≤
    // 50400) but not 51. At 99.5 % it is 5.
    return a.n > 0 && a.n1 * 1000 <= allowed10 * a.n;
}

std::vector<Assessment> assess(const Aggregates& a, const AssessOptions& o) {
    std::vector<Assessment> out;
    static constexpr Criterion kAll[] = {Criterion::VoltageA, Criterion::VoltageB,
                                         Criterion::VoltageC, Criterion::Frequency,
                                         Criterion::Unbalance};
    // Weeks run from the first 10-minute interval of any series.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (Criterion c : kAll) {
        const AggregateSeries& s = seriesOf(a, c);
        if (s.values.empty()) continue;
        // A 10-second interval may start between the 10-minute ticks: 00:03:20 goes down to 00:00,
        // so that weeks of the default length do not begin inside a 10-minute interval.
        first = std::min(first, s.values.front().start - s.values.front().start % kTenMinutesMs);
        last = std::max(last, s.values.back().start + s.lengthMs);
    }
    // Still the starting extremes, so every series is empty: each criterion gets one NoData entry.
    if (first > last) {
        for (Criterion c : kAll) {
            out.push_back(assessSeries(seriesOf(a, c), c, 0, 0, o));
            out.back().wholeSpan = true;
        }
        return out;
    }
    // Ten days give a period of seven days and one of three, before the whole span. The loop needs
    // a positive weekMs to advance.
    for (std::int64_t week = first; week < last; week += o.weekMs)
        for (Criterion c : kAll)
            out.push_back(
                assessSeries(seriesOf(a, c), c, week, std::min(week + o.weekMs, last), o));
    for (Criterion c : kAll) {
        out.push_back(assessSeries(seriesOf(a, c), c, first, last, o));
        out.back().wholeSpan = true;
    }
    return out;
}

WiringUse wiringUse(const Recording& r, IndexRange range, double un, WiringChoice choice,
                    MarkedReadings marked) {
    WiringUse w;
    // The median by a histogram of 0.1 V steps, the voltages' own resolution, up to 1000 V (any
    // above count in the last step): three million voltages a week need no copy.
    constexpr int kSteps = 10'000;
    std::vector<std::int64_t> counts(kSteps + 1, 0);
    std::int64_t n = 0;
    std::size_t marks = 0;
    std::size_t lineToLineMarks = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!takesPart(r, i, marked)) continue;
        for (int k = 0; k < 3; ++k) {
            const float v = r.value(phaseOf(Quantity::VoltageA, k), i);
            if (!hasValue(v)) continue;
            ++counts[static_cast<std::size_t>(std::clamp<long>(std::lround(v * 10.0), 0, kSteps))];
            ++n;
        }
        if (r.wiring[i] != kWiringUnknown) {
            ++marks;
            if (r.wiring[i] == kWiringLineToLine) ++lineToLineMarks;
        }
    }
    w.medianVoltage = std::nan("");
    for (std::int64_t step = 0, seen = 0; step <= kSteps && n > 0; ++step) {
        seen += counts[static_cast<std::size_t>(step)];
        // The first step that takes the count past half: of four voltages the third, with no
        // averaging of the middle two.
        if (2 * seen > n) {
            w.medianVoltage = static_cast<double>(step) / 10.0;
            break;
        }
    }
    const double lineNominal = std::sqrt(3.0) * un;
    if (choice != WiringChoice::Auto) {
        w.basis = WiringBasis::Given;
        w.lineToLine = choice == WiringChoice::LineToLine;
    } else if (marks > 0) {
        w.basis = WiringBasis::Mark;
        // A tie counts as phase-to-neutral.
        w.lineToLine = 2 * lineToLineMarks > marks;
    } else {
        w.basis = WiringBasis::Inferred;
        // For Un = 230 V the line-to-line nominal is 398.4 V and the midpoint 314.2 V, so a median
        // of 400 V means line-to-line. With no voltages the median is NaN, the comparison false
        // and the result phase-to-neutral.
        w.lineToLine = w.medianVoltage > (un + lineNominal) / 2;
    }
    w.nominal = w.lineToLine ? lineNominal : un;
    return w;
}

}  // namespace orvek::analysis
