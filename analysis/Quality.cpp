#include "analysis/Quality.h"

#include <algorithm>
#include <cmath>

namespace orvek::analysis {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// PC local time in seconds since 2000-01-01, the device clock's epoch: 10957 days after 1970.
constexpr std::int64_t kEpoch2000Ms = 10957 * kDayMs;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return a % b < 0 ? q - 1 : q;
}

std::int64_t localMs(const Recording& r, std::size_t i) {
    return r.time[i] + static_cast<std::int64_t>(r.offset[i]) * 60'000;
}

}  // namespace

ClockCheck checkClock(const Recording& r, IndexRange range) {
    ClockCheck c;
    const double nan = std::nan("");
    c.offsetAtStartS = c.offsetAtEndS = c.medianOffsetS = c.driftSPerDay = nan;
    // Least squares of offset over time, centred on the first sample so the sums stay exact.
    std::vector<double> offsets;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    double x0 = 0, xFirst = 0, xLast = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!r.isTech(i) || r.deviceClock[i] == kNoDeviceClock) continue;
        const double pc = static_cast<double>(localMs(r, i) - kEpoch2000Ms) / 1000.0;
        const double offset = static_cast<double>(r.deviceClock[i]) - pc;
        if (offsets.empty()) x0 = pc;
        const double x = (pc - x0) / 86400.0;  // days
        if (offsets.empty()) xFirst = x;
        xLast = x;
        sx += x;
        sy += offset;
        sxx += x * x;
        sxy += x * offset;
        offsets.push_back(offset);
    }
    c.samples = static_cast<std::int64_t>(offsets.size());
    if (offsets.empty()) return c;
    const double n = static_cast<double>(offsets.size());
    const double denominator = n * sxx - sx * sx;
    double slope = 0;
    if (offsets.size() >= 2 && denominator > 1e-12 * n * n) {
        slope = (n * sxy - sx * sy) / denominator;
        c.driftSPerDay = slope;
    }
    const double intercept = (sy - slope * sx) / n;
    c.offsetAtStartS = intercept + slope * xFirst;
    c.offsetAtEndS = intercept + slope * xLast;
    const auto mid = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
    std::nth_element(offsets.begin(), mid, offsets.end());
    c.medianOffsetS = *mid;
    return c;
}

Quality assessQuality(const Recording& r, IndexRange range, const Spacing& spacing) {
    Quality q;
    q.spacing = spacing;
    q.readings = static_cast<std::int64_t>(range.size());
    if (range.empty()) return q;
    const std::int64_t firstLocal = localMs(r, range.begin);
    const std::int64_t lastLocal = localMs(r, range.end - 1);
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const std::int64_t day = floorDiv(localMs(r, i), kDayMs);
        if (q.days.empty() || q.days.back().day < day) {
            // Days without a reading are listed too: they expected readings and got none.
            const std::int64_t from = q.days.empty() ? day : q.days.back().day + 1;
            for (std::int64_t d = from; d <= day; ++d) q.days.push_back(DayQuality{d, 0, 0, 0});
        }
        // A clock set back to an earlier day: the reading counts for the day it names.
        auto it = std::lower_bound(q.days.begin(), q.days.end(), day,
                                   [](const DayQuality& d, std::int64_t v) { return d.day < v; });
        if (it == q.days.end() || it->day != day) it = q.days.insert(it, DayQuality{day, 0, 0, 0});
        ++it->received;
        if (r.isMarked(i)) {
            ++it->marked;
            ++q.marked;
        }
        if (i > range.begin && r.time[i] - r.time[i - 1] > spacing.gapMs) {
            q.gaps.push_back({r.time[i - 1], r.time[i] - r.time[i - 1]});
            q.gapMs += r.time[i] - r.time[i - 1];
        }
    }
    if (spacing.medianMs > 0) {
        for (DayQuality& d : q.days) {
            const std::int64_t from = std::max(d.day * kDayMs, firstLocal);
            const std::int64_t to = std::min((d.day + 1) * kDayMs, lastLocal);
            d.expected = to > from ? static_cast<double>(to - from) / spacing.medianMs : 0;
        }
    }
    q.clock = checkClock(r, range);
    return q;
}

}  // namespace orvek::analysis
