/*
 * Chooses where a plot's ticks go, as plain numbers. valueAxis and timeTicks share no state, but
 * both try steps from fine to coarse and take the first that fits the tick limit. valueAxis then
 * widens the range to whole steps, while timeTicks keeps the ends it was given and places its
 * ticks between them on the local clock.
 */
#include "report/PlotScale.h"

#include <algorithm>
#include <cmath>

#include "report/ReportData.h"

namespace orvek::report {

ValueAxis valueAxis(double low, double high, int maxTicks) {
    ValueAxis a;
    if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
    if (high < low) std::swap(low, high);
    if (high - low < 1e-9 * std::max(1.0, std::abs(high))) {
        // A flat range would make raw zero and its logarithm minus infinity, so 230 to 230 becomes
        // 227.7 to 232.3, and 0 to 0 becomes -0.5 to 0.5.
        const double pad = std::max(std::abs(high) * 0.01, 0.5);
        low -= pad;
        high += pad;
    }
    maxTicks = std::max(2, maxTicks);
    const double raw = (high - low) / (maxTicks - 1);
    // The smallest round step whose ticks, from below the low end to above the high one, fit.
    bool fits = false;
    // For 228.3 to 233.1 and 6 ticks raw is 0.96, so the search starts at 0.1; a step of 1 needs 7
    // ticks (228 to 234), a step of 2 needs 4 and is taken.
    for (double power = std::pow(10.0, std::floor(std::log10(raw))); !fits; power *= 10) {
        for (const double m : {1.0, 2.0, 2.5, 5.0}) {
            a.step = m * power;
            a.low = std::floor(low / a.step + 1e-9) * a.step;
            a.high = std::ceil(high / a.step - 1e-9) * a.step;
            fits = std::llround((a.high - a.low) / a.step) + 1 <= maxTicks;
            if (fits) break;
        }
    }
    const long count = std::lround((a.high - a.low) / a.step);
    for (long k = 0; k <= count; ++k) a.ticks.push_back(a.low + static_cast<double>(k) * a.step);
    a.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(a.step) - 1e-9)));
    const double scaled = a.step * std::pow(10.0, a.decimals);
    if (std::abs(scaled - std::round(scaled)) > 1e-6) ++a.decimals;  // 2.5, 0.25
    return a;
}

std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, int offsetMinutes,
                                int maxTicks) {
    constexpr std::int64_t kMinute = 60'000;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    static constexpr std::int64_t kSteps[] = {10 * kMinute, 30 * kMinute, kHour,      2 * kHour,
                                              3 * kHour,    6 * kHour,    12 * kHour, kDay,
                                              2 * kDay,     7 * kDay};
    const std::int64_t offset = std::int64_t{offsetMinutes} * kMinute;
    // The 7-day step stands when no step fits; the tick loop then stops at 64.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t s : kSteps) {
        if ((to - from) / s + 1 <= maxTicks) {
            step = s;
            break;
        }
    }
    std::vector<TimeTick> out;
    const std::int64_t localFrom = from + offset;
    // The first local tick at or after the start: a multiple of the step from local midnight
    // (a 7-day step from a Monday, 1970-01-05).
    const std::int64_t base = step == 7 * kDay ? 4 * kDay : 0;
    const std::int64_t since = localFrom - base;
    // Division truncates toward zero, which already rounds a negative quotient up, so only a
    // positive remainder adds one.
    const std::int64_t ticksBefore = since / step + (since % step > 0 ? 1 : 0);  // rounded up
    std::int64_t local = base + ticksBefore * step;
    for (; local - offset <= to && out.size() < 64; local += step) {
        TimeTick t;
        t.utcMs = local - offset;
        const Instant at{t.utcMs, offsetMinutes};
        const QString text = localText(at, false);  // "06.01.2026 14:00"
        t.midnight = (local % kDay + kDay) % kDay == 0;
        // The positions rely on localText's fixed layout: day and month in the first 5 characters,
        // the time from index 11.
        t.label = step >= kDay ? text.left(5) : text.mid(11, 5);
        if (step < kDay && (out.empty() || t.midnight)) t.date = text.left(5);
        out.push_back(t);
    }
    return out;
}

}  // namespace orvek::report
