#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <array>
#include <cmath>
#include <deque>

#include "core/DisplayFields.h"
#include "core/Reading.h"

namespace orvek {

// The series of the trends: three voltages, three currents, three active powers.
inline constexpr int kTrendSeries = 9;
inline constexpr std::array<Field, kTrendSeries> kTrendFields{
    Field::VoltageA, Field::VoltageB, Field::VoltageC, Field::CurrentA, Field::CurrentB,
    Field::CurrentC, Field::PowerPA,  Field::PowerPB,  Field::PowerPC,
};

// One complete frame's values at the PC time it arrived. NaN is a gap: a text that is not a number.
// Values stay doubles, not floats: a saved span gives back the numbers the frames carried.
struct TrendSample {
    qint64 msecs = 0;  // PC time, milliseconds since the epoch
    std::array<double, kTrendSeries> values{};
    bool marked = false;  // the reading looks unusual: drawn, but left out of the axis scaling
};

// A reading's numbers at its PC time; a value it does not carry (or beyond a double) is NaN.
TrendSample trendSample(const Reading& reading);

// The samples of the last day (by the newest sample's time), oldest first, whatever span the
// window shows: a shorter span chosen for a while takes nothing from a longer one chosen later.
class TrendHistory {
  public:
    static constexpr qint64 kKeptMsecs = 24LL * 60 * 60'000;
    // The instrument sends two frames a second; three a second leave room and bound a day at
    // 259 200 samples of 80 bytes (about 21 MB, bench/trend_window_bench). Past it the oldest
    // samples go first, and droppedByCount() says how many did.
    static constexpr std::size_t kMaxSamples = 24 * 60 * 60 * 3;

    // Adds a sample after the newest one. A sample older than the newest (the PC clock was set
    // back) starts the history anew, since one time axis cannot hold both; returns true then.
    bool add(const TrendSample& sample);
    bool add(const Reading& reading) { return add(trendSample(reading)); }
    void clear();

    const std::deque<TrendSample>& samples() const { return samples_; }
    bool empty() const { return samples_.empty(); }
    std::size_t size() const { return samples_.size(); }
    // The position of the first sample at or after `msecs` (size() when there is none).
    std::size_t firstAtOrAfter(qint64 msecs) const;
    // Samples younger than a day that went because the history was full.
    qint64 droppedByCount() const { return droppedByCount_; }

  private:
    std::deque<TrendSample> samples_;
    qint64 droppedByCount_ = 0;
};

// The samples of [fromMsecs, toMsecs] as CSV by the readings log's rules: UTF-8 without a byte
// order mark, CRLF, a "." decimal point. Columns PcTime (ISO 8601 in `zone`, as the log writes
// it) and the field names of kTrendFields; a value is the number as the plots hold it, and a gap
// is an empty field.
QByteArray trendCsv(const TrendHistory& history, qint64 fromMsecs, qint64 toMsecs,
                    const QTimeZone& zone);

}  // namespace orvek
