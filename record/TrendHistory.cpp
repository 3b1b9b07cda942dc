/*
 * Keeps a day of trend samples in a deque ordered by time, and writes a span of them as CSV.
 * Readings become samples in trendSample(), add() trims the old end as new ones arrive, and
 * trendCsv() finds its first row by binary search, which relies on the order add() keeps.
 */
#include "record/TrendHistory.h"

#include <algorithm>
#include <limits>

#include "core/ValueRules.h"
#include "record/ReadingsRow.h"

namespace orvek {

TrendSample trendSample(const Reading& reading) {
    TrendSample s;
    s.msecs = reading.pcTime.toMSecsSinceEpoch();
    s.marked = reading.marked();
    for (int i = 0; i < kTrendSeries; ++i) {
        const double v = reading.number(kTrendFields[static_cast<std::size_t>(i)]);
        // 1E400 is an extended number but no double (it came as infinity), and no point on a
        // plot.
        s.values[static_cast<std::size_t>(i)] =
            std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
    }
    return s;
}

bool TrendHistory::add(const TrendSample& sample) {
    // An equal time is no restart, so samples may share a millisecond.
    const bool restart = !samples_.empty() && sample.msecs < samples_.back().msecs;
    if (restart) clear();
    samples_.push_back(sample);
    // The new sample is never older than this limit, so the loop below stops before the deque is
    // empty. Trimming by age first keeps expired samples out of droppedByCount_.
    const qint64 oldest = sample.msecs - kKeptMsecs;
    while (samples_.front().msecs < oldest) samples_.pop_front();
    while (samples_.size() > kMaxSamples) {
        samples_.pop_front();
        ++droppedByCount_;
    }
    return restart;
}

void TrendHistory::clear() {
    samples_.clear();
    droppedByCount_ = 0;
}

std::size_t TrendHistory::firstAtOrAfter(qint64 msecs) const {
    // Among samples of equal time this finds the first.
    const auto at = std::partition_point(samples_.begin(), samples_.end(),
                                         [msecs](const TrendSample& s) { return s.msecs < msecs; });
    return static_cast<std::size_t>(at - samples_.begin());
}

QByteArray trendCsv(const TrendHistory& history, qint64 fromMsecs, qint64 toMsecs,
                    const QTimeZone& zone) {
    QStringList header{QStringLiteral("PcTime")};
    for (Field f : kTrendFields) header << fieldName(f);
    QByteArray out = csvRecord(header);
    QStringList row;
    for (std::size_t i = history.firstAtOrAfter(fromMsecs); i < history.size(); ++i) {
        const TrendSample& s = history.samples()[i];
        // The end is inclusive. A span that holds no sample gives the header alone.
        if (s.msecs > toMsecs) break;
        row.clear();
        row << isoPcTime(QDateTime::fromMSecsSinceEpoch(s.msecs, zone));
        for (double v : s.values)
            row << (std::isnan(v) ? QString() : FormatGeneral(static_cast<Extended>(v)));
        out += csvRecord(row);
    }
    return out;
}

}  // namespace orvek
