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

// UTF-8 literals: the units are Cyrillic.
const char* const kSeriesNames[kTrendSeries] = {"Ua", "Ub", "Uc", "Ia", "Ib",
                                                "Ic", "Pa", "Pb", "Pc"};
const char* const kPlotUnits[3] = {"В", "А", "Вт"};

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

TrendRange shownRange(const TrendHistory& history, qint64 spanMsecs) {
    if (history.empty()) return {0, spanMsecs, false};
    return shownRange(history.samples().front().msecs, history.samples().back().msecs, spanMsecs);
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
            c = TrendCell{};
            c.lo = c.hi = c.first = c.last = f;
            c.has = true;
            c.joined = hasLast_[i] && !broken_[i] && s.msecs - lastMsecs_[i] <= kTrendSilenceMsecs;
        } else {
            c.lo = std::min(c.lo, f);
            c.hi = std::max(c.hi, f);
            c.last = f;
        }
        if (!s.marked) {
            c.scaleLo = c.scaled ? std::min(c.scaleLo, f) : f;
            c.scaleHi = c.scaled ? std::max(c.scaleHi, f) : f;
            c.scaled = true;
        }
        lastMsecs_[i] = s.msecs;
        hasLast_[i] = true;
        broken_[i] = false;
    }
}

void TrendColumns::rebuild(const std::deque<TrendSample>& samples, double columnMsecs,
                           int maxColumns) {
    rebuild(samples, 0, columnMsecs, maxColumns);
}

void TrendColumns::rebuild(const std::deque<TrendSample>& samples, std::size_t from,
                           double columnMsecs, int maxColumns) {
    reset(columnMsecs, maxColumns);
    for (std::size_t i = from; i < samples.size(); ++i) add(samples[i]);
}

std::optional<std::pair<double, double>> TrendColumns::range(qint64 fromIndex, qint64 toIndex,
                                                             int fromSeries, int toSeries) const {
    std::optional<std::pair<double, double>> out;
    const qint64 begin = std::max<qint64>(0, fromIndex - first_);
    const qint64 end = std::min<qint64>(count(), toIndex - first_ + 1);
    for (qint64 i = begin; i < end; ++i) {
        for (int s = fromSeries; s < toSeries; ++s) {
            const TrendCell& c = cell(static_cast<int>(i), s);
            if (!c.scaled) continue;
            if (!out)
                out.emplace(c.scaleLo, c.scaleHi);
            else
                out = std::pair{std::min(out->first, double(c.scaleLo)),
                                std::max(out->second, double(c.scaleHi))};
        }
    }
    return out;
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
    static constexpr qint64 kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                        600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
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

QString trendSeriesName(int series) {
    return QString::fromLatin1(kSeriesNames[series]);
}

QString trendPlotUnit(int plot) {
    return QString::fromUtf8(kPlotUnits[plot]);
}

TrendReadout trendReadout(const TrendHistory& history, const TrendGeometry& geometry, int x) {
    TrendReadout out;
    const qint64 index = geometry.indexAt(x);
    out.atMsecs = geometry.columnMiddle(index);
    if (!geometry.inside(x) || history.empty()) return out;
    const auto& samples = history.samples();
    const std::size_t after = history.firstAtOrAfter(out.atMsecs);
    const TrendSample* before = after > 0 ? &samples[after - 1] : nullptr;
    const TrendSample* next = after < samples.size() ? &samples[after] : nullptr;
    const TrendSample* nearest =
        !before ? next
        : !next ? before
                : (out.atMsecs - before->msecs <= next->msecs - out.atMsecs ? before : next);
    if (!nearest) return out;
    const bool inColumn = geometry.indexOf(nearest->msecs) == index;
    const bool onALine = before && next && next->msecs - before->msecs <= kTrendSilenceMsecs;
    if (!inColumn && !onALine) return out;
    out.has = true;
    out.sample = *nearest;
    return out;
}

QString trendReadoutText(const TrendReadout& readout, const QTimeZone& zone) {
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(readout.has ? readout.sample.msecs : readout.atMsecs, zone);
    const QDate d = t.date();
    const QTime c = t.time();
    QString text = twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.') +
                   decimalText(d.year()) + QLatin1Char(' ') + twoDigits(c.hour()) +
                   QLatin1Char(':') + twoDigits(c.minute()) + QLatin1Char(':') +
                   twoDigits(c.second());
    if (!readout.has) return text + QStringLiteral("  нет данных");
    for (int plot = 0; plot < 3; ++plot) {
        text += plot == 0 ? QStringLiteral("  ") : QStringLiteral("  ·  ");
        for (int s = 3 * plot; s < 3 * plot + 3; ++s) {
            const double v = readout.sample.values[static_cast<std::size_t>(s)];
            if (s > 3 * plot) text += QStringLiteral("  ");
            text += trendSeriesName(s) + QLatin1Char(' ') +
                    (std::isnan(v) ? QStringLiteral("не число")
                                   : FormatGeneral(static_cast<Extended>(v)));
        }
        text += QLatin1Char(' ') + trendPlotUnit(plot);
    }
    return text;
}

}  // namespace orvek
