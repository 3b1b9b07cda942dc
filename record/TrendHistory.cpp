#include "record/TrendHistory.h"

#include <algorithm>
#include <limits>

#include "core/ValueRules.h"

namespace orvek {

TrendSample trendSample(const QDateTime& pcTime, const DisplayFields& fields) {
    TrendSample s;
    s.msecs = pcTime.toMSecsSinceEpoch();
    for (int i = 0; i < kTrendSeries; ++i) {
        s.values[i] = std::numeric_limits<double>::quiet_NaN();
        try {
            const Extended v = ParseFrameNumber(fields.get(kTrendFields[i]));
            // 1E400 is an extended number but no double, and no point on a plot.
            if (std::fabs(v) <= std::numeric_limits<double>::max())
                s.values[i] = static_cast<double>(v);
        } catch (const ConversionError&) {
        }
    }
    return s;
}

TrendHistory::TrendHistory(int minutes) : minutes_(std::max(1, minutes)) {}

void TrendHistory::setSpanMinutes(int minutes) {
    minutes_ = std::max(1, minutes);
    trim();
}

bool TrendHistory::add(const TrendSample& sample) {
    const bool restart = !samples_.empty() && sample.msecs < samples_.back().msecs;
    if (restart) samples_.clear();
    samples_.push_back(sample);
    trim();
    return restart;
}

void TrendHistory::trim() {
    if (samples_.empty()) return;
    const qint64 oldest = samples_.back().msecs - spanMsecs();
    while (samples_.front().msecs < oldest) samples_.pop_front();
    while (samples_.size() > capacity()) samples_.pop_front();
}

}  // namespace orvek
