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
    std::vector<std::int64_t> steps;
    steps.reserve(range.size());
    bool any = false;
    std::int64_t last = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (has && !has(i)) continue;
        if (any && r.time[i] > last) steps.push_back(r.time[i] - last);
        any = true;
        last = r.time[i];
    }
    Spacing s;
    if (steps.empty()) return s;
    // The lower median of an even count: a whole number of ms, and the figure stays a spacing
    // that occurred.
    const auto mid = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    s.medianMs = static_cast<double>(*mid);
    s.gapMs = gapThresholdMs(s.medianMs);
    return s;
}

Spacing quantitySpacing(const Recording& r, IndexRange range, Quantity q) {
    const std::vector<float>& c = r.column(q);
    return readingSpacing(r, range, [&](std::size_t i) { return hasValue(c[i]); });
}

}  // namespace orvek::analysis
