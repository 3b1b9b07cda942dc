#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/Recording.h"

namespace orvek::testing {

// 2026-01-05 00:00:00 UTC, a Monday: a whole number of days, so 10-minute ticks fall on it.
inline constexpr std::int64_t kDayStart = 1767571200000LL;

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One reading's values for a built recording.
struct Values {
    std::array<double, 3> u{230, 230, 230};
    std::array<double, 3> angleU{0, -120, 120};
    std::array<double, 3> p{1000, 1000, 1000};
    std::array<double, 3> q{0, 0, 0};
    double frequency = 50;
    bool present = true;  // false: no reading at this instant
};

// A recording of readings every `stepMs` from `start` for `count` readings, `values(t)` giving
// each one's values at t (ms since start); every other reading is a tech one.
inline analysis::Recording buildRecording(
    std::int64_t start, std::int64_t stepMs, std::int64_t count,
    const std::function<void(std::int64_t t, Values& v)>& values) {
    using analysis::Quantity;
    analysis::Recording r;
    r.device = QStringLiteral("000123");
    r.reserve(static_cast<std::size_t>(count));
    std::size_t n = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        Values v;
        values(k * stepMs, v);
        if (!v.present) continue;
        r.resize(n + 1);
        r.time[n] = start + k * stepMs;
        r.offset[n] = 0;
        r.flags[n] = k % 2 ? analysis::Recording::kTech : 0;
        for (int p = 0; p < 3; ++p) {
            r.column(analysis::phaseOf(Quantity::VoltageA, p))[n] = static_cast<float>(v.u[p]);
            r.column(analysis::phaseOf(Quantity::AngleUA, p))[n] = static_cast<float>(v.angleU[p]);
            r.column(analysis::phaseOf(Quantity::PowerPA, p))[n] = static_cast<float>(v.p[p]);
            r.column(analysis::phaseOf(Quantity::PowerQA, p))[n] = static_cast<float>(v.q[p]);
            r.column(analysis::phaseOf(Quantity::PowerSA, p))[n] =
                static_cast<float>(std::hypot(v.p[p], v.q[p]));
        }
        r.column(Quantity::Frequency)[n] =
            r.isTech(n) ? static_cast<float>(v.frequency) : analysis::kNoValue;
        ++n;
    }
    return r;
}

}  // namespace orvek::testing
