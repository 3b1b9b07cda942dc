#include "record/TrendScale.h"

#include <algorithm>
#include <cmath>

#include "core/DisplayFields.h"

namespace orvek {
namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString twoDigits(qint64 v) {
    return (v < 10 ? QStringLiteral("0") : QString()) + decimalText(v);
}

}  // namespace

void TrendColumns::forget() {
    columns_.clear();
    hasLast_.fill(false);
    broken_.fill(false);
}

void TrendColumns::reset(double columnMsecs, int maxColumns) {
    columnMsecs_ = columnMsecs > 0 ? columnMsecs : 1;
    maxColumns_ = std::max(1, maxColumns);
    forget();
}

qint64 TrendColumns::indexOf(qint64 msecs) const {
    return static_cast<qint64>(std::floor(static_cast<double>(msecs) / columnMsecs_));
}

void TrendColumns::add(const TrendSample& s) {
    const qint64 index = indexOf(s.msecs);
    if (!columns_.empty()) {
        const qint64 last = first_ + count() - 1;
        if (s.msecs < lastSampleMsecs_)
            forget();
        else if (index - last > maxColumns_)
            columns_.clear();  // every column held would scroll out anyway
    }
    if (columns_.empty()) {
        first_ = index;
        columns_.emplace_back();
    }
    while (first_ + count() - 1 < index) columns_.emplace_back();
    while (count() > maxColumns_) {
        columns_.pop_front();
        ++first_;
    }

    lastSampleMsecs_ = s.msecs;
    Column& column = columns_.back();
    for (int i = 0; i < kTrendSeries; ++i) {
        const double v = s.values[static_cast<std::size_t>(i)];
        if (std::isnan(v)) {
            broken_[i] = true;
            continue;
        }
        const float f = static_cast<float>(v);
        TrendCell& c = column[static_cast<std::size_t>(i)];
        if (!c.has) {
            c = TrendCell{
                f,    f,
                f,    f,
                true, hasLast_[i] && !broken_[i] && s.msecs - lastMsecs_[i] <= kTrendSilenceMsecs};
        } else {
            c.lo = std::min(c.lo, f);
            c.hi = std::max(c.hi, f);
            c.last = f;
        }
        lastMsecs_[i] = s.msecs;
        hasLast_[i] = true;
        broken_[i] = false;
    }
}

void TrendColumns::rebuild(const std::deque<TrendSample>& samples, double columnMsecs,
                           int maxColumns) {
    reset(columnMsecs, maxColumns);
    for (const TrendSample& s : samples) add(s);
}

TrendAxis niceAxis(double lo, double hi, int ticks) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    if (hi < lo) std::swap(lo, hi);
    if (hi - lo <= std::max(std::fabs(lo), std::fabs(hi)) * 1e-9) {
        const double pad = std::max(1.0, std::fabs(lo) * 0.01);
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / std::max(1, ticks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    const double step = (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

std::vector<qint64> timeTicks(qint64 startMsecs, qint64 endMsecs, double msecsPerPixel,
                              int minSpacingPx, int offsetSeconds) {
    static constexpr qint64 kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    qint64 stepMs = kSteps[std::size(kSteps) - 1] * 1000;
    for (qint64 s : kSteps) {
        if (static_cast<double>(s * 1000) >= minSpacingPx * msecsPerPixel) {
            stepMs = s * 1000;
            break;
        }
    }
    const qint64 offsetMs = qint64(offsetSeconds) * 1000;
    std::vector<qint64> ticks;
    for (qint64 t = (floorDiv(startMsecs + offsetMs - 1, stepMs) + 1) * stepMs - offsetMs;
         t <= endMsecs; t += stepMs)
        ticks.push_back(t);
    return ticks;
}

QString clockText(qint64 msecs, int offsetSeconds) {
    const qint64 seconds = floorDiv(msecs, 1000) + offsetSeconds;
    const qint64 ofDay = seconds - floorDiv(seconds, 86400) * 86400;
    return twoDigits(ofDay / 3600) + QLatin1Char(':') + twoDigits(ofDay / 60 % 60) +
           QLatin1Char(':') + twoDigits(ofDay % 60);
}

}  // namespace orvek
