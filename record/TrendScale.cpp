#include "record/TrendScale.h"

#include <QDate>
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

// The durations a range is fitted to while the history is shorter than the span, in seconds:
// each at most half again the one before it past the first few minutes, so the data fill at least
// two thirds of the width. The spans are among them.
constexpr qint64 kFittedSeconds[] = {
    60,    120,   180,   240,   300,   360,   480,   600,   720,   900,   1200,
    1500,  1800,  2400,  3000,  3600,  4800,  5400,  7200,  9000,  10800, 14400,
    18000, 21600, 28800, 36000, 43200, 54000, 64800, 75600, 86400,
};

}  // namespace

TrendRange shownRange(qint64 oldestMsecs, qint64 newestMsecs, qint64 spanMsecs) {
    const qint64 length = newestMsecs - oldestMsecs;
    if (length >= spanMsecs) return {newestMsecs - spanMsecs, newestMsecs, true};
    qint64 fitted = spanMsecs;
    for (qint64 s : kFittedSeconds) {
        // Longer than the history, so the newest sample lies inside and not on the right edge.
        if (s * 1000 > length) {
            fitted = std::min(fitted, s * 1000);
            break;
        }
    }
    return {oldestMsecs, oldestMsecs + fitted, false};
}

qint64 TrendGeometry::indexOf(qint64 msecs) const {
    return static_cast<qint64>(std::floor(static_cast<double>(msecs) / columnMsecs));
}

qint64 TrendGeometry::columnStart(qint64 index) const {
    return static_cast<qint64>(std::ceil(static_cast<double>(index) * columnMsecs));
}

qint64 TrendGeometry::columnMiddle(qint64 index) const {
    return static_cast<qint64>(std::floor((static_cast<double>(index) + 0.5) * columnMsecs));
}

TrendGeometry trendGeometry(const TrendRange& shown, int left, int width) {
    TrendGeometry g;
    g.left = left;
    g.width = std::max(2, width);
    g.columnMsecs = static_cast<double>(std::max<qint64>(1, shown.msecs())) / (g.width - 1);
    g.firstIndex = shown.scrolling ? g.indexOf(shown.end) - (g.width - 1) : g.indexOf(shown.start);
    return g;
}

int TrendAxis::steps() const {
    return static_cast<int>(std::lround((hi - lo) / step));
}

Extended TrendAxis::value(int j) const {
    return static_cast<Extended>(lo) + Extended(j) * step;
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
                              int minSpacingPx, int offsetSeconds, qint64* stepMsecs) {
    // Days past the hours, so a month's plot still has a label every few days.
    static constexpr qint64 kSteps[] = {1,     2,     5,     10,    15,     30,     60,
                                        120,   300,   600,   900,   1800,   3600,   7200,
                                        10800, 21600, 43200, 86400, 172800, 432000, 864000};
    qint64 stepMs = kSteps[std::size(kSteps) - 1] * 1000;
    for (qint64 s : kSteps) {
        if (static_cast<double>(s * 1000) >= minSpacingPx * msecsPerPixel) {
            stepMs = s * 1000;
            break;
        }
    }
    if (stepMsecs) *stepMsecs = stepMs;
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

QString tickText(qint64 msecs, qint64 stepMsecs, int offsetSeconds) {
    if (stepMsecs < 60'000) return clockText(msecs, offsetSeconds);
    const qint64 seconds = floorDiv(msecs, 1000) + offsetSeconds;
    const qint64 day = floorDiv(seconds, 86400);
    const qint64 ofDay = seconds - day * 86400;
    if (ofDay == 0) {
        const QDate date = QDate::fromJulianDay(2440588 + day);  // the epoch's Julian day
        return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month());
    }
    return twoDigits(ofDay / 3600) + QLatin1Char(':') + twoDigits(ofDay / 60 % 60);
}

std::optional<std::pair<int, int>> markPixels(const TrendGeometry& g, qint64 fromMsecs,
                                              qint64 toMsecs) {
    if (toMsecs < fromMsecs) std::swap(fromMsecs, toMsecs);
    const qint64 first = std::max(g.indexOf(fromMsecs), g.firstIndex);
    const qint64 last = std::min(g.indexOf(toMsecs), g.lastIndex());
    if (first > last) return std::nullopt;
    return std::pair{g.xOfIndex(first), g.xOfIndex(last)};
}

}  // namespace orvek
