#pragma once

#include <QtGlobal>
#include <limits>

#include "record/TrendHistory.h"

namespace orvek::testing {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kT0 = 1'797'400'000'000;  // 2026-12-16T05:46:40Z

// Every plot's phase A series gets `a`, B `b`, C `c`.
inline TrendSample sample(qint64 ms, double a, double b = 1, double c = 1) {
    TrendSample s;
    s.msecs = ms;
    for (int plot = 0; plot < 3; ++plot) {
        s.values[3 * plot] = a;
        s.values[3 * plot + 1] = b;
        s.values[3 * plot + 2] = c;
    }
    return s;
}

}  // namespace orvek::testing
