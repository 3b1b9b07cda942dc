#include "analysis/Spacing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvek::analysis {

std::int64_t gapThresholdMs(double medianSpacingMs) {
    return std::max<std::int64_t>(Spacing::kMinimumGapMs,
                                  static_cast<std::int64_t>(std::llround(3.0 * medianSpacingMs)));
}

Spacing readingSpacing(const Recording& r, IndexRange range,
                       const std::function<bool(std::size_t)>& has) {
    // Spacings are whole ms: counted per ms up to a minute, so a week's million of them takes
    // no memory of its own; longer ones (gaps) are kept apart and are never the median of a
    // recording worth the name.
    constexpr std::int64_t kCounted = 60'000;
    std::vector<std::int64_t> counts(kCounted + 1, 0);
    std::vector<std::int64_t> longer;
    std::int64_t n = 0;
    bool any = false;
    std::int64_t last = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (has && !has(i)) continue;
        if (any && r.time[i] > last) {
            const std::int64_t step = r.time[i] - last;
            if (step <= kCounted)
                ++counts[static_cast<std::size_t>(step)];
            else
                longer.push_back(step);
            ++n;
        }
        any = true;
        last = r.time[i];
    }
    Spacing s;
    if (n == 0) return s;
    // The lower median of an even count: a whole number of ms, a spacing that occurred.
    const std::int64_t rank = (n - 1) / 2;  // 0-based
    std::int64_t seen = 0;
    std::int64_t median = -1;
    for (std::int64_t ms = 0; ms <= kCounted && median < 0; ++ms) {
        seen += counts[static_cast<std::size_t>(ms)];
        if (seen > rank) median = ms;
    }
    if (median < 0) {
        const auto at = longer.begin() + static_cast<std::ptrdiff_t>(rank - seen);
        std::nth_element(longer.begin(), at, longer.end());
        median = *at;
    }
    s.medianMs = static_cast<double>(median);
    s.gapMs = gapThresholdMs(s.medianMs);
    return s;
}

Spacing quantitySpacing(const Recording& r, IndexRange range, Quantity q) {
    const std::vector<float>& c = r.column(q);
    return readingSpacing(r, range, [&](std::size_t i) { return hasValue(c[i]); });
}

}  // namespace orvek::analysis
