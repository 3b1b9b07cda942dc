/*
 * Condenses one instrument's recording into a ReportData that can be written out without the
 * readings, and supplies the Russian words, codes and number and time formats for it. buildReport
 * runs the analysis first, since its range and marks decide which readings the rest uses. It then
 * records the offset changes and the first and last reading, fills the plot columns, and searches
 * backwards for the phasor reading. Local times go through civil, which splits shifted
 * milliseconds into a date and a time of day.
 */
#include "report/ReportData.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <map>

namespace orvek::report {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kJulianDayOf1970 = 2'440'588;

// Rounds down where C++ division rounds toward zero, for a positive `b`: -1 by a day gives -1, not
// 0. Times before 1970 depend on it.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return a % b < 0 ? q - 1 : q;
}

// Pads to two digits but does not cut a longer number.
QString two(std::int64_t v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

struct Civil {
    QDate date;
    std::int64_t msOfDay = 0;
};

// Expects a time already shifted by its offset. Because the day is rounded down, msOfDay stays
// within 0 to 86,399,999: -1 gives 1969-12-31 and the day's last millisecond.
Civil civil(std::int64_t localMs) {
    const std::int64_t days = floorDiv(localMs, kDayMs);
    return {QDate::fromJulianDay(days + kJulianDayOf1970), localMs - days * kDayMs};
}

QString dateText(const QDate& d) {
    // The first arg call fills %1 and %2, the next the lowest marker left, so the calls must keep
    // this order. timeTicks cuts its labels out of this text by position, so the padding matters
    // too.
    return QStringLiteral("%1.%2.%3")
        .arg(two(d.day()), two(d.month()))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

// The first value sets both ends, as a cell starts with zeros that are not readings: without this,
// voltages or currents above 0 would all show a minimum of 0.
void widen(PlotCell& c, float v) {
    if (c.count == 0) {
        c.minimum = c.maximum = v;
    } else {
        c.minimum = std::min(c.minimum, v);
        c.maximum = std::max(c.maximum, v);
    }
    c.sum += v;
    ++c.count;
}

// True when all three phases have a voltage and both angles. Current, the UI angle and power are
// not tested, so a reading that passes may still lack them.
bool phasorComplete(const analysis::Recording& r, std::size_t i) {
    using analysis::Quantity;
    for (int k = 0; k < 3; ++k)
        for (Quantity q : {Quantity::VoltageA, Quantity::AngleUA, Quantity::AngleIA})
            if (!analysis::hasValue(r.value(analysis::phaseOf(q, k), i))) return false;
    return true;
}

}  // namespace

QString isoTime(const Instant& t) {
    const Civil c = civil(t.localMs());
    // Sign and size are written apart, so -210 minutes becomes "-03:30"; dividing the negative
    // number would put a minus in both halves.
    const int offset = std::abs(t.offsetMinutes);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7%8%9:%10")
        .arg(c.date.year(), 4, 10, QLatin1Char('0'))
        .arg(two(c.date.month()), two(c.date.day()), two(c.msOfDay / 3'600'000),
             two(c.msOfDay / 60'000 % 60), two(c.msOfDay / 1000 % 60))
        .arg(c.msOfDay % 1000, 3, 10, QLatin1Char('0'))
        .arg(t.offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(two(offset / 60), two(offset % 60));
}

QString localText(const Instant& t, bool seconds) {
    const Civil c = civil(t.localMs());
    QString time = two(c.msOfDay / 3'600'000) + u':' + two(c.msOfDay / 60'000 % 60);
    if (seconds) time += u':' + two(c.msOfDay / 1000 % 60);
    return dateText(c.date) + u' ' + time;
}

QString localDate(const Instant& t) {
    return dateText(civil(t.localMs()).date);
}

// Finds the first change later than the time and steps back one. With changes to 180 at 100 and to
// 240 at 500, the time 499 gives 180, 500 gives 240, and 50 gives 180. The list must be in time
// order; an empty one gives 0, that is UTC.
int ReportData::offsetAt(std::int64_t utcMs) const {
    if (offsets.empty()) return 0;
    // offsets[k] holds from its time until the next change; before the first, the first.
    auto it = std::upper_bound(
        offsets.begin(), offsets.end(), utcMs,
        [](std::int64_t t, const std::pair<std::int64_t, int>& o) { return t < o.first; });
    return it == offsets.begin() ? offsets.front().second : std::prev(it)->second;
}

int ReportData::column(std::int64_t utcMs) const {
    // The added millisecond keeps the last reading inside the plot: with readings from 0 to
    // 999,999 the span is 1,000,000 and the last falls in column 999, not 1000. It also keeps a
    // single reading from dividing by zero.
    const std::int64_t span = std::max<std::int64_t>(1, last.utcMs + 1 - first.utcMs);
    const std::int64_t c = (utcMs - first.utcMs) * kPlotColumns / span;
    return static_cast<int>(std::clamp<std::int64_t>(c, 0, kPlotColumns - 1));
}

std::int64_t ReportData::columnStart(int column) const {
    const std::int64_t span = std::max<std::int64_t>(1, last.utcMs + 1 - first.utcMs);
    // Rounded up, to match column's rounding down: this is the first millisecond that column does
    // not put further left. With a span of 2500, column 1 starts at 3, since 2 * 1000 / 2500 is
    // still 0.
    return first.utcMs + (span * column + kPlotColumns - 1) / kPlotColumns;
}

QString verdictWord(analysis::Verdict v) {
    // With no default case, a compiler that checks switches over enums can point out an enumerator
    // added later. The other switches here are built the same way.
    switch (v) {
        case analysis::Verdict::Pass:
            return QStringLiteral("соответствует");
        case analysis::Verdict::Fail:
            return QStringLiteral("не соответствует");
        case analysis::Verdict::NoData:
            break;
    }
    return QStringLiteral("нет данных");
}

QString criterionTitle(analysis::Criterion c) {
    switch (c) {
        case analysis::Criterion::VoltageA:
            return QStringLiteral("Напряжение фазы A");
        case analysis::Criterion::VoltageB:
            return QStringLiteral("Напряжение фазы B");
        case analysis::Criterion::VoltageC:
            return QStringLiteral("Напряжение фазы C");
        case analysis::Criterion::Frequency:
            return QStringLiteral("Частота");
        case analysis::Criterion::Unbalance:
            break;
    }
    return QStringLiteral("Несимметрия напряжений u2");
}

// An interruption is the one kind that needs the whole event, as its word depends on
// longInterruption(); eventCode gives both sorts one code.
QString eventWord(const analysis::Event& e) {
    switch (e.kind) {
        case analysis::EventKind::Dip:
            return QStringLiteral("провал");
        case analysis::EventKind::Swell:
            return QStringLiteral("перенапряжение");
        case analysis::EventKind::Interruption:
            break;
    }
    return e.longInterruption() ? QStringLiteral("длительное прерывание")
                                : QStringLiteral("кратковременное прерывание");
}

// Merges the four series by interval start. The map holds one row per start and keeps them in
// order, so the rows come out by time even where a series has gaps.
std::vector<IntervalRow> intervalRows(const ReportData& d) {
    std::map<std::int64_t, IntervalRow> rows;
    const analysis::Aggregates& a = d.analysis.intervals;
    // The order here is the order of IntervalRow::value, and index 0 must stay phase A for the
    // readings count below.
    const std::array<const analysis::AggregateSeries*, 4> series{&a.voltage[0], &a.voltage[1],
                                                                 &a.voltage[2], &a.unbalance};
    const double nan = std::nan("");
    for (std::size_t k = 0; k < series.size(); ++k) {
        for (const analysis::AggregateValue& v : series[k]->values) {
            auto [it, added] = rows.try_emplace(v.start);
            IntervalRow& row = it->second;
            if (added) {
                row.start = v.start;
                // NaN marks a series with no value in this interval; the zeros a row starts with
                // would read as measured.
                row.value = {nan, nan, nan, nan};
            }
            row.value[k] = v.value;
            row.flagged = row.flagged || v.flagged;
            row.invalid = row.invalid || v.invalid;
            // A row that phase A has no value for keeps 0 readings, though other series may fill
            // it.
            if (k == 0) row.readings = v.readings;
        }
    }
    std::vector<IntervalRow> out;
    out.reserve(rows.size());
    for (auto& [start, row] : rows) out.push_back(row);
    return out;
}

QString eventCode(analysis::EventKind k) {
    switch (k) {
        case analysis::EventKind::Dip:
            return QStringLiteral("dip");
        case analysis::EventKind::Swell:
            return QStringLiteral("swell");
        case analysis::EventKind::Interruption:
            break;
    }
    return QStringLiteral("interruption");
}

QString indicativeNote(double spacingMs) {
    // A spacing that is zero, negative or NaN is replaced by one second, so the text still names a
    // figure; 1500 ms reads "1,5".
    const double seconds = spacingMs > 0 ? spacingMs / 1000.0 : 1.0;
    return QStringLiteral(
               "Это ориентировочная оценка, а не измерение показателей качества электроэнергии. "
               "Она построена по действующим (среднеквадратичным) значениям напряжений и токов, "
               "которые прибор передаёт примерно раз в секунду, и не является измерением класса "
               "A или S по IEC 61000-4-30 (ГОСТ 30804.4.30): на неё нельзя ссылаться в договорных "
               "спорах. По таким данным не оцениваются фликер (колебания напряжения), гармоники "
               "и интергармоники, импульсы и другие быстрые переходные процессы. События короче "
               "промежутка между показаниями (здесь около %1 с) не видны, а провалы, которые "
               "видны, кажутся мельче, чем были. Несимметрия вычислена по значениям, которые "
               "могут включать гармоники, и поэтому приблизительна.")
        .arg(decimal(seconds, 1));
}

QString decimal(double v, int decimals) {
    if (!std::isfinite(v)) return QStringLiteral("—");
    // QString::number follows no locale: its "." becomes the Russian ",".
    QString text = QString::number(v, 'f', decimals);
    // Counts zeros against the digits left without the sign and point: "-0.0" has 2 of 2 and loses
    // its minus, "-0.5" has 1 of 2 and keeps it.
    if (text.startsWith(u'-') && text.count(u'0') == text.size() - 1 - (decimals > 0 ? 1 : 0))
        text.remove(0, 1);  // no "-0,0"
    return text.replace(u'.', u',').replace(u'-', QChar(0x2212));
}

ReportData buildReport(const analysis::InstrumentLoad& load, const ReportOptions& options) {
    using analysis::Quantity;
    const analysis::Recording& r = load.recording;
    ReportData d;
    d.device = r.device;
    d.nominalFrequency = options.analysis.frequency;
    d.files = load.files;
    d.failuresFiles = load.failuresFiles;
    d.problems = load.problems;
    d.analysis = analysis::analyse(load, options.analysis);
    const analysis::IndexRange range = d.analysis.range;
    d.readings = static_cast<std::int64_t>(range.size());
    // The device, files, problems and analysis are already filled in; the plots stay without
    // columns and the phasor is not found. The lines below need at least one reading.
    if (range.empty()) return d;

    // Stores a pair where the offset differs from the one before, so a recording without a clock
    // change keeps just one.
    for (std::size_t i = range.begin; i < range.end; ++i)
        if (d.offsets.empty() || d.offsets.back().second != r.offset[i])
            d.offsets.emplace_back(r.time[i], r.offset[i]);
    // Must come before the plot loop, as column() measures from these two times.
    d.first = {r.time[range.begin], r.offset[range.begin]};
    d.last = {r.time[range.end - 1], r.offset[range.end - 1]};

    for (auto* plot : {&d.current, &d.power})
        for (auto& phase : plot->phases) phase.assign(ReportData::kPlotColumns, PlotCell{});
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!analysis::takesPart(r, i, d.analysis.marked)) continue;
        const auto c = static_cast<std::size_t>(d.column(r.time[i]));
        for (int k = 0; k < 3; ++k) {
            const float current = r.value(analysis::phaseOf(Quantity::CurrentA, k), i);
            const float power = r.value(analysis::phaseOf(Quantity::PowerPA, k), i);
            // Current and power are tested apart, so a reading that lacks one still counts for the
            // other.
            if (analysis::hasValue(current)) widen(d.current.phases[k][c], current);
            if (analysis::hasValue(power)) widen(d.power.phases[k][c], power);
        }
    }

    // The last reading of the span, or the last at or before --at anywhere in the recording, that
    // counts and carries every vector.
    std::size_t end = range.end;
    std::size_t begin = range.begin;
    if (options.at != kNoTime) {
        // The index just past the last reading at or before the time asked for. If that time is
        // before the whole recording it is 0, and the search below finds nothing.
        end = static_cast<std::size_t>(std::upper_bound(r.time.begin(), r.time.end(), options.at) -
                                       r.time.begin());
        begin = 0;
    }
    // The test compares before it decrements, so the body sees end - 1 down to begin, and an
    // unsigned index can reach 0 without wrapping round into the body.
    for (std::size_t i = end; i-- > begin;) {
        if (!analysis::takesPart(r, i, d.analysis.marked) || !phasorComplete(r, i)) continue;
        PhasorReading& p = d.phasor;
        p.found = true;
        // Takes the reading's own offset, because d.offsets covers the range alone and --at may
        // pick a reading outside it.
        p.time = {r.time[i], r.offset[i]};
        p.tech = r.isTech(i);
        for (int k = 0; k < 3; ++k) {
            p.voltage[k] = r.value(analysis::phaseOf(Quantity::VoltageA, k), i);
            p.current[k] = r.value(analysis::phaseOf(Quantity::CurrentA, k), i);
            p.angleU[k] = r.value(analysis::phaseOf(Quantity::AngleUA, k), i);
            p.angleI[k] = r.value(analysis::phaseOf(Quantity::AngleIA, k), i);
            p.angleUI[k] = r.value(analysis::phaseOf(Quantity::AngleUIA, k), i);
            p.activePower[k] = r.value(analysis::phaseOf(Quantity::PowerPA, k), i);
        }
        break;
    }
    return d;
}

}  // namespace orvek::report
