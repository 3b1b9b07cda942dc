#pragma once

#include <QDateTime>
#include <array>
#include <cmath>
#include <deque>

#include "core/DisplayFields.h"

namespace orvek {

// The series of the trends: three voltages, three currents, three active powers.
inline constexpr int kTrendSeries = 9;
inline constexpr std::array<Field, kTrendSeries> kTrendFields{
    Field::VoltageA, Field::VoltageB, Field::VoltageC, Field::CurrentA, Field::CurrentB,
    Field::CurrentC, Field::PowerPA,  Field::PowerPB,  Field::PowerPC,
};

// One complete frame's values at the PC time it arrived. NaN is a gap: a text that is not a number.
struct TrendSample {
    qint64 msecs = 0;  // PC time, milliseconds since the epoch
    std::array<double, kTrendSeries> values{};
};

// The fields' texts read with ParseFrameNumber; one that does not parse (or is out of range) is
// NaN.
TrendSample trendSample(const QDateTime& pcTime, const DisplayFields& fields);

// The samples of the last N minutes (by the newest sample's time), oldest first.
class TrendHistory {
  public:
    static constexpr int kDefaultMinutes = 15;
    // The instrument sends about a frame a second; ten a second leaves room and still bounds an
    // hour's history at 36 000 samples (under 3 MB). Past it the oldest samples go first.
    static constexpr int kMaxSamplesPerSecond = 10;

    explicit TrendHistory(int minutes = kDefaultMinutes);

    void setSpanMinutes(int minutes);  // at least 1; drops what falls outside at once
    int spanMinutes() const { return minutes_; }
    qint64 spanMsecs() const { return qint64(minutes_) * 60'000; }

    // Adds a sample after the newest one. A sample older than the newest (the PC clock was set
    // back) starts the history anew, since one time axis cannot hold both; returns true then.
    bool add(const TrendSample& sample);
    bool add(const QDateTime& pcTime, const DisplayFields& fields) {
        return add(trendSample(pcTime, fields));
    }
    void clear() { samples_.clear(); }

    const std::deque<TrendSample>& samples() const { return samples_; }
    bool empty() const { return samples_.empty(); }
    std::size_t capacity() const { return std::size_t(minutes_) * 60 * kMaxSamplesPerSecond; }

  private:
    void trim();

    int minutes_;
    std::deque<TrendSample> samples_;
};

}  // namespace orvek
