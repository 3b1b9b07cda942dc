#include "analysis/Recording.h"

#include <algorithm>

namespace orvek::analysis {

void Recording::resize(std::size_t n) {
    time.resize(n);
    offset.resize(n);
    flags.resize(n);
    wiring.resize(n, kWiringUnknown);
    deviceClock.resize(n, kNoDeviceClock);
    for (auto& c : values) c.resize(n, kNoValue);
}

void Recording::pushTime(const QDateTime& pcTime, std::int64_t utcMs) {
    time.push_back(utcMs);
    // The offset is how far the wall time lies from the instant. offsetFromUtc() would convert a
    // local time to UTC once more (a mktime and a look at the system's zone file, some µs each;
    // the live window does this for every reading).
    int minutes = 0;
    if (pcTime.isValid()) {
        constexpr std::int64_t kMsPerDay = 86'400'000;
        const std::int64_t wallMs = QDate(1970, 1, 1).daysTo(pcTime.date()) * kMsPerDay +
                                    pcTime.time().msecsSinceStartOfDay();
        minutes = static_cast<int>((wallMs - utcMs) / 1000 / 60);
    }
    offset.push_back(static_cast<std::int16_t>(minutes));
}

void Recording::reserve(std::size_t n) {
    time.reserve(n);
    offset.reserve(n);
    flags.reserve(n);
    wiring.reserve(n);
    deviceClock.reserve(n);
    for (auto& c : values) c.reserve(n);
}

std::size_t Recording::bytes() const {
    std::size_t b = time.capacity() * sizeof(time[0]) + offset.capacity() * sizeof(offset[0]) +
                    flags.capacity() + wiring.capacity() +
                    deviceClock.capacity() * sizeof(deviceClock[0]);
    for (const auto& c : values) b += c.capacity() * sizeof(float);
    return b;
}

IndexRange indexRange(const Recording& r, std::int64_t from, std::int64_t to) {
    const auto b = std::lower_bound(r.time.begin(), r.time.end(), from);
    const auto e = std::lower_bound(b, r.time.end(), std::max(from, to));
    return {static_cast<std::size_t>(b - r.time.begin()),
            static_cast<std::size_t>(e - r.time.begin())};
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return std::nan("");
    const double n = static_cast<double>(values.size());
    // ceil(p/100 × n) computed on integers where the product is whole, so 95 % of 20 is rank 19,
    // not 20 by a rounding of 0.95 × 20 to 19.000000000000004.
    std::size_t rank = static_cast<std::size_t>(std::ceil(p * n / 100.0 - 1e-9));
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                     values.end());
    return values[rank - 1];
}

SpanStats spanStats(const std::vector<float>& column, IndexRange range) {
    SpanStats s;
    std::vector<double> present;
    present.reserve(range.size());
    double sum = 0;
    double lo = 0;
    double hi = 0;
    for (std::size_t i = range.begin; i < range.end && i < column.size(); ++i) {
        const float v = column[i];
        if (!hasValue(v)) continue;
        if (present.empty()) lo = hi = v;
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
        sum += v;
        present.push_back(v);
    }
    s.count = present.size();
    if (present.empty()) return s;
    s.minimum = lo;
    s.maximum = hi;
    s.mean = sum / static_cast<double>(present.size());
    s.p95 = percentile(present, 95);
    return s;
}

}  // namespace orvek::analysis
