#pragma once

#include <cstdint>
#include <functional>

#include "analysis/Recording.h"

namespace orvek::analysis {

// How far apart readings are, and when a spacing is a gap: the one rule that events, energy and
// data quality share. A gap is a spacing longer than max(5 s, 3 × the median spacing): readings
// come about twice a second, so a few lost frames are no gap but a pulled cable is.
struct Spacing {
    double medianMs = 0;  // the median of the positive spacings; 0 with fewer than two readings
    std::int64_t gapMs = kMinimumGapMs;  // a spacing longer than this is a gap
    static constexpr std::int64_t kMinimumGapMs = 5000;
};

std::int64_t gapThresholdMs(double medianSpacingMs);

// The spacing of the readings in `range` for which `has(i)` holds (all of them when it is
// empty). Spacings of 0 (two rows of one instant) are left out of the median.
Spacing readingSpacing(const Recording& r, IndexRange range,
                       const std::function<bool(std::size_t)>& has = {});

// The spacing of the readings that carry a value of `q`.
Spacing quantitySpacing(const Recording& r, IndexRange range, Quantity q);

}  // namespace orvek::analysis
