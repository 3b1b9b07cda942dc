#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvek::analysis {

// The quantities a reading carries, each one column of a Recording. The order is the column
// index; nothing outside this file depends on it but through these names.
enum class Quantity : int {
    VoltageA,
    VoltageB,
    VoltageC,
    CurrentA,
    CurrentB,
    CurrentC,
    CurrentN,  // tech rows only: a kkk row's is the last tech row's again
    PowerSA,
    PowerSB,
    PowerSC,
    PowerPA,
    PowerPB,
    PowerPC,
    PowerQA,
    PowerQB,
    PowerQC,
    AngleUA,
    AngleUB,
    AngleUC,
    AngleIA,
    AngleIB,
    AngleIC,
    AngleUIA,
    AngleUIB,
    AngleUIC,
    CosA,
    CosB,
    CosC,
    Frequency,  // tech rows only, like CurrentN
};
inline constexpr int kQuantityCount = static_cast<int>(Quantity::Frequency) + 1;

// Phase k (0 = A, 1 = B, 2 = C) of a per-phase quantity given by its phase A member.
constexpr Quantity phaseOf(Quantity phaseA, int k) {
    return static_cast<Quantity>(static_cast<int>(phaseA) + k);
}

inline constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
// No device clock on a row: no date (a kkk row before the first tech row) or no readable time.
inline constexpr std::int32_t kNoDeviceClock = std::numeric_limits<std::int32_t>::min();
// The wiring of a reading when the source does not say: readings logs do not carry the KkkFrame's
// wiring mark. Otherwise the code is the mark's character ('3': line-to-line voltages).
inline constexpr std::uint8_t kWiringUnknown = 0;
inline constexpr std::uint8_t kWiringLineToLine = '3';

// One instrument's readings in time order, as columns (struct of arrays), so that a week of them
// (1.2 million) stays small (bytesPerReading()) and a statistic over one quantity reads only its
// own column. Values are float: the instrument prints at most five significant digits, and float
// keeps seven.
struct Recording {
    // Row flags.
    static constexpr std::uint8_t kTech = 1;    // a TechFrame's reading; else a KkkFrame's
    static constexpr std::uint8_t kMarked = 2;  // the log's Check column said why it looks unusual

    QString device;                         // DeviceNumber, without the CR or LF a KkkFrame leaves
    std::vector<std::int64_t> time;         // PcTime, ms since the epoch, UTC
    std::vector<std::int16_t> offset;       // the PC's UTC offset at that reading, minutes east
    std::vector<std::uint8_t> flags;        // kTech, kMarked
    std::vector<std::uint8_t> wiring;       // kWiringUnknown or the wiring mark's character
    std::vector<std::int32_t> deviceClock;  // the instrument's clock, seconds since 2000-01-01
                                            // in its own local time (kNoDeviceClock: none)
    // NaN: no value. A column is empty when loading left its quantity out (LoadOptions::leaveOut).
    std::array<std::vector<float>, kQuantityCount> values;

    std::size_t size() const { return time.size(); }
    bool empty() const { return time.empty(); }
    bool isTech(std::size_t i) const { return (flags[i] & kTech) != 0; }
    bool isMarked(std::size_t i) const { return (flags[i] & kMarked) != 0; }
    const std::vector<float>& column(Quantity q) const { return values[static_cast<int>(q)]; }
    std::vector<float>& column(Quantity q) { return values[static_cast<int>(q)]; }
    float value(Quantity q, std::size_t i) const { return values[static_cast<int>(q)][i]; }

    void resize(std::size_t n);
    void reserve(std::size_t n);
    // Appends a reading's PC time to `time` and `offset`; `utcMs` is pcTime.toMSecsSinceEpoch().
    void pushTime(const QDateTime& pcTime, std::int64_t utcMs);
    // The bytes one reading takes in the columns.
    static constexpr std::size_t bytesPerReading() {
        return sizeof(std::int64_t) + sizeof(std::int16_t) + 2 * sizeof(std::uint8_t) +
               sizeof(std::int32_t) + kQuantityCount * sizeof(float);
    }
    // What the columns hold allocated now.
    std::size_t bytes() const;
};

inline bool hasValue(float v) {
    return !std::isnan(v);
}

// What becomes of a marked reading (the log's Check column said why it looks unusual: 2306 V
// for 230.6, an angle beyond a full turn). Left out, it creates no event, moves no statistic and
// adds no energy: it is passed over as if it had not come, so it neither ends an event it falls
// in nor opens a gap between the good readings around it. Data quality counts it either way.
enum class MarkedReadings { LeftOut, Taken };

// Whether reading i's values count under `marked`.
inline bool takesPart(const Recording& r, std::size_t i, MarkedReadings marked) {
    return marked == MarkedReadings::Taken || !r.isMarked(i);
}

// A half-open range of reading indices [begin, end).
struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end > begin ? end - begin : 0; }
    bool empty() const { return end <= begin; }
};

// The readings whose time t holds from <= t < to (ms UTC), by binary search over the time column.
IndexRange indexRange(const Recording& r, std::int64_t from, std::int64_t to);

// A column's statistics over an index range; NaN skipped. All NaN when no value is in it.
struct SpanStats {
    std::size_t count = 0;  // values present
    double minimum = std::nan("");
    double mean = std::nan("");
    double maximum = std::nan("");
    double p95 = std::nan("");  // nearest rank, see percentile()
};
SpanStats spanStats(const std::vector<float>& column, IndexRange range);

// The p-th percentile (0 < p <= 100) by nearest rank: the smallest value with at least p % of the
// values at or below it, i.e. the ceil(p / 100 × n)-th smallest. Sorts `values`; NaN when empty.
double percentile(std::vector<double>& values, double p);

}  // namespace orvek::analysis
