#include "report/ReportJson.h"

#include <cmath>

namespace orvek::report {
namespace {

using analysis::Assessment;
using analysis::Criterion;

QJsonValue passValue(std::optional<bool> pass) {
    return pass ? QJsonValue(*pass) : QJsonValue(QJsonValue::Null);
}

QJsonValue verdictValue(analysis::Verdict v) {
    if (v == analysis::Verdict::NoData) return QJsonValue(QJsonValue::Null);
    return v == analysis::Verdict::Pass;
}

QJsonArray phaseList(const std::array<bool, 3>& which) {
    QJsonArray out;
    for (int k = 0; k < 3; ++k)
        if (which[k]) out.append(QString(QLatin1Char(static_cast<char>('A' + k))));
    return out;
}

template <typename T>
QJsonArray three(const std::array<T, 3>& v, int decimals) {
    QJsonArray out;
    for (const T& x : v) out.append(figure(static_cast<double>(x), decimals));
    return out;
}

// The whole span's entries, or one week's, and the verdict of each criterion.
QJsonObject period(const ReportData& d, std::size_t first, std::size_t count) {
    QJsonArray entries;
    QJsonObject verdicts;
    const auto& criteria = d.analysis.criteria;
    for (std::size_t k = first; k < first + count && k < criteria.size(); ++k) {
        for (const QJsonValue& e : criterionEntries(criteria[k])) entries.append(e);
        verdicts[analysis::criterionName(criteria[k].criterion)] =
            verdictValue(criteria[k].verdict);
    }
    QJsonObject out;
    if (first < criteria.size()) {
        out[QStringLiteral("from")] = isoTime(d.instant(criteria[first].from));
        out[QStringLiteral("to")] = isoTime(d.instant(criteria[first].to));
    }
    out[QStringLiteral("criteria")] = entries;
    out[QStringLiteral("verdicts")] = verdicts;
    return out;
}

QString sequenceName(analysis::PhaseSequence s) {
    switch (s) {
        case analysis::PhaseSequence::Positive:
            return QStringLiteral("ABC");
        case analysis::PhaseSequence::Negative:
            return QStringLiteral("ACB");
        case analysis::PhaseSequence::Undetermined:
            break;
    }
    return {};
}

QString endName(analysis::Event::End e) {
    switch (e) {
        case analysis::Event::End::Back:
            return QStringLiteral("back");
        case analysis::Event::End::Interruption:
            return QStringLiteral("interruption");
        case analysis::Event::End::Gap:
            return QStringLiteral("gap");
        case analysis::Event::End::RecordingEnd:
            break;
    }
    return QStringLiteral("recording_end");
}

QJsonObject wiringJson(const ReportData& d) {
    const analysis::WiringUse& use = d.analysis.wiring;
    const analysis::WiringChecks& w = d.analysis.wiringChecks;
    QJsonObject out;
    out[QStringLiteral("line_to_line")] = use.lineToLine;
    out[QStringLiteral("basis")] = use.basis == analysis::WiringBasis::Given  ? "given"
                                   : use.basis == analysis::WiringBasis::Mark ? "mark"
                                                                              : "inferred";
    out[QStringLiteral("median_voltage")] = figure(use.medianVoltage, 1);
    out[QStringLiteral("nominal")] = figure(use.nominal, 3);
    const QString sequence = sequenceName(w.sequence.verdict);
    out[QStringLiteral("sequence")] =
        QJsonObject{{QStringLiteral("verdict"),
                     sequence.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sequence)},
                    {QStringLiteral("positive"), qint64(w.sequence.positive)},
                    {QStringLiteral("negative"), qint64(w.sequence.negative)},
                    {QStringLiteral("undetermined"), qint64(w.sequence.undetermined)}};
    out[QStringLiteral("reversed_current")] = phaseList(w.reversal.reversed);
    out[QStringLiteral("reversal")] =
        QJsonObject{{QStringLiteral("opposite"), three(w.reversal.opposite, 0)},
                    {QStringLiteral("compared"), qint64(w.reversal.compared)},
                    {QStringLiteral("median_angle_ui"), three(w.reversal.medianAngleUI, 2)}};
    out[QStringLiteral("missing_phase")] =
        QJsonObject{{QStringLiteral("mostly"), phaseList(w.missingPhase.missingMostly)},
                    {QStringLiteral("at_times"), phaseList(w.missingPhase.missingAtTimes)},
                    {QStringLiteral("readings_missing"), three(w.missingPhase.missing, 0)},
                    {QStringLiteral("readings"), qint64(w.missingPhase.readings)}};
    const analysis::NeutralCheck& n = w.neutral;
    out[QStringLiteral("neutral")] =
        QJsonObject{{QStringLiteral("samples"), qint64(n.samples)},
                    {QStringLiteral("median_sum"), figure(n.medianSum, 3)},
                    {QStringLiteral("median_measured"), figure(n.medianMeasured, 3)},
                    {QStringLiteral("median_difference"), figure(n.medianDifference, 3)},
                    {QStringLiteral("tolerance"), figure(n.tolerance, 3)},
                    {QStringLiteral("agree"),
                     n.samples > 0 ? QJsonValue(n.agree) : QJsonValue(QJsonValue::Null)}};
    return out;
}

QJsonObject qualityJson(const ReportData& d) {
    const analysis::Quality& q = d.analysis.quality;
    QJsonObject out;
    out[QStringLiteral("readings")] = qint64(q.readings);
    double expected = 0;
    QJsonArray days;
    for (const analysis::DayQuality& day : q.days) {
        expected += day.expected;
        const Instant noon{(day.day * 86'400'000) + 43'200'000, 0};
        days.append(QJsonObject{
            {QStringLiteral("date"), isoTime(noon).left(10)},
            {QStringLiteral("received"), qint64(day.received)},
            {QStringLiteral("expected"), figure(day.expected, 0)},
            {QStringLiteral("percent"),
             figure(day.expected > 0 ? 100.0 * static_cast<double>(day.received) / day.expected
                                     : std::nan(""),
                    2)},
            {QStringLiteral("marked"), qint64(day.marked)}});
    }
    out[QStringLiteral("expected")] = figure(expected, 0);
    out[QStringLiteral("spacing_ms")] = figure(q.spacing.medianMs, 1);
    out[QStringLiteral("gap_threshold_ms")] = qint64(q.spacing.gapMs);
    out[QStringLiteral("marked")] = qint64(q.marked);
    out[QStringLiteral("marked_left_out")] = d.analysis.marked == analysis::MarkedReadings::LeftOut;
    out[QStringLiteral("rows_failed")] = qint64(q.rowsFailed);
    QJsonArray problems;
    for (const analysis::RowProblem& p : d.problems)
        problems.append(QJsonObject{{QStringLiteral("file"), p.file},
                                    {QStringLiteral("line"), qint64(p.line)},
                                    {QStringLiteral("reason"), p.reason}});
    out[QStringLiteral("problems")] = problems;
    out[QStringLiteral("failed_decodes")] = qint64(q.failedDecodes);
    out[QStringLiteral("duplicates")] = qint64(q.duplicates);
    QJsonArray gaps;
    for (const analysis::Gap& g : q.gaps)
        gaps.append(QJsonObject{
            {QStringLiteral("start"), isoTime(d.instant(g.start))},
            {QStringLiteral("duration_s"), figure(static_cast<double>(g.lengthMs) / 1000.0, 3)}});
    out[QStringLiteral("gaps")] = gaps;
    out[QStringLiteral("gap_seconds")] = figure(static_cast<double>(q.gapMs) / 1000.0, 3);
    out[QStringLiteral("days")] = days;
    const analysis::ClockCheck& c = q.clock;
    out[QStringLiteral("clock")] =
        QJsonObject{{QStringLiteral("samples"), qint64(c.samples)},
                    {QStringLiteral("offset_at_start_s"), figure(c.offsetAtStartS, 1)},
                    {QStringLiteral("offset_at_end_s"), figure(c.offsetAtEndS, 1)},
                    {QStringLiteral("median_offset_s"), figure(c.medianOffsetS, 1)},
                    {QStringLiteral("drift_s_per_day"), figure(c.driftSPerDay, 3)}};
    return out;
}

QJsonArray intervalsJson(const ReportData& d) {
    QJsonArray out;
    for (const IntervalRow& row : intervalRows(d))
        out.append(QJsonObject{{QStringLiteral("start"), isoTime(d.instant(row.start))},
                               {QStringLiteral("VoltageA"), figure(row.value[0], 3)},
                               {QStringLiteral("VoltageB"), figure(row.value[1], 3)},
                               {QStringLiteral("VoltageC"), figure(row.value[2], 3)},
                               {QStringLiteral("Unbalance"), figure(row.value[3], 4)},
                               {QStringLiteral("readings"), row.readings},
                               {QStringLiteral("flagged"), row.flagged},
                               {QStringLiteral("invalid"), row.invalid}});
    return out;
}

}  // namespace

QJsonValue figure(double v, int decimals) {
    if (!std::isfinite(v)) return QJsonValue(QJsonValue::Null);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(v * scale) / scale;
    return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

QString quantityUnit(Criterion c) {
    switch (c) {
        case Criterion::Frequency:
            return QStringLiteral("Hz");
        case Criterion::Unbalance:
            return QStringLiteral("%");
        default:
            return QStringLiteral("V");
    }
}

std::vector<BandFigures> bands(const Assessment& a) {
    std::vector<BandFigures> out;
    const double n = static_cast<double>(a.n);
    const auto share = [&](std::int64_t outside) {
        return a.n > 0 ? 100.0 * (n - static_cast<double>(outside)) / n : std::nan("");
    };
    BandFigures first;
    first.band = a.first;
    first.requiredPercent = a.requiredPercent;
    first.outside = a.n1;
    first.withinPercent = share(a.n1);
    if (a.n > 0) first.pass = analysis::firstBandKept(a);
    out.push_back(first);
    if (std::isfinite(a.second.low) || std::isfinite(a.second.high)) {
        BandFigures second;
        second.band = a.second;
        second.requiredPercent = 100;
        second.outside = a.n2;
        second.withinPercent = share(a.n2);
        if (a.n > 0) second.pass = a.n2 == 0;
        out.push_back(second);
    }
    return out;
}

QJsonArray criterionEntries(const Assessment& a) {
    QJsonArray out;
    constexpr int decimals = 3;
    for (const BandFigures& b : bands(a)) {
        QJsonObject e;
        e[QStringLiteral("quantity")] = analysis::criterionName(a.criterion);
        e[QStringLiteral("limit")] =
            QJsonObject{{QStringLiteral("low"), figure(b.band.low, decimals)},
                        {QStringLiteral("high"), figure(b.band.high, decimals)},
                        {QStringLiteral("unit"), quantityUnit(a.criterion)}};
        e[QStringLiteral("within_percent")] = figure(b.withinPercent, 3);
        e[QStringLiteral("required_percent")] = b.requiredPercent;
        e[QStringLiteral("n")] = qint64(a.n);
        e[QStringLiteral("n1")] = qint64(a.n1);
        e[QStringLiteral("n2")] = qint64(a.n2);
        e[QStringLiteral("flagged")] = qint64(a.flagged);
        e[QStringLiteral("invalid")] = qint64(a.invalid);
        e[QStringLiteral("minimum")] = figure(a.minimum, 3);
        e[QStringLiteral("p95")] = figure(a.p95, 3);
        e[QStringLiteral("maximum")] = figure(a.maximum, 3);
        e[QStringLiteral("pass")] = passValue(b.pass);
        out.append(e);
    }
    return out;
}

QJsonObject reportJson(const ReportData& d) {
    QJsonObject out;
    out[QStringLiteral("device")] = d.device;
    out[QStringLiteral("files")] = QJsonArray::fromStringList(d.files);
    out[QStringLiteral("failures_files")] = QJsonArray::fromStringList(d.failuresFiles);
    const bool any = d.readings > 0;
    out[QStringLiteral("from")] = any ? QJsonValue(isoTime(d.first)) : QJsonValue::Null;
    out[QStringLiteral("to")] = any ? QJsonValue(isoTime(d.last)) : QJsonValue::Null;
    out[QStringLiteral("readings")] = qint64(d.readings);
    out[QStringLiteral("nominal_voltage")] = figure(d.analysis.wiring.nominal, 3);
    out[QStringLiteral("line_to_line")] = d.analysis.wiring.lineToLine;
    const auto& criteria = d.analysis.criteria;
    const std::size_t perPeriod = 5;
    const std::size_t whole = criteria.size() >= perPeriod ? criteria.size() - perPeriod : 0;
    const QJsonObject span = period(d, whole, perPeriod);
    out[QStringLiteral("nominal_frequency")] = figure(d.nominalFrequency, 3);
    out[QStringLiteral("criteria")] = span[QStringLiteral("criteria")];
    out[QStringLiteral("verdicts")] = span[QStringLiteral("verdicts")];
    QJsonArray weeks;
    for (std::size_t k = 0; k < whole; k += perPeriod) weeks.append(period(d, k, perPeriod));
    out[QStringLiteral("weeks")] = weeks;
    out[QStringLiteral("event_resolution_s")] = figure(d.analysis.voltageSpacingMs / 1000.0, 3);
    QJsonArray events;
    for (const analysis::Event& e : d.analysis.events)
        events.append(
            QJsonObject{{QStringLiteral("kind"), eventCode(e.kind)},
                        {QStringLiteral("phases"), analysis::phaseNames(e.phases)},
                        {QStringLiteral("missing_phases"), analysis::phaseNames(e.missingPhases)},
                        {QStringLiteral("start"), isoTime(d.instant(e.start))},
                        {QStringLiteral("end"), isoTime(d.instant(e.end))},
                        {QStringLiteral("duration_s"), figure(e.durationS(), 3)},
                        {QStringLiteral("extreme_percent"), figure(e.extremePercent, 2)},
                        {QStringLiteral("ended"), endName(e.ended)},
                        {QStringLiteral("long"), e.longInterruption()}});
    out[QStringLiteral("events")] = events;
    out[QStringLiteral("intervals")] = intervalsJson(d);
    const analysis::EnergyTotals& en = d.analysis.energy;
    out[QStringLiteral("energy")] = QJsonObject{
        {QStringLiteral("active_import_kwh"), figure(en.activeImport[3] / 1000, 4)},
        {QStringLiteral("active_export_kwh"), figure(en.activeExport[3] / 1000, 4)},
        {QStringLiteral("reactive_import_kvarh"), figure(en.reactiveImport[3] / 1000, 4)},
        {QStringLiteral("reactive_export_kvarh"), figure(en.reactiveExport[3] / 1000, 4)},
        {QStringLiteral("covered_hours"), figure(en.coveredSeconds / 3600, 4)}};
    out[QStringLiteral("wiring")] = wiringJson(d);
    out[QStringLiteral("quality")] = qualityJson(d);
    const PhasorReading& p = d.phasor;
    out[QStringLiteral("phasor")] =
        p.found ? QJsonValue(QJsonObject{{QStringLiteral("time"), isoTime(p.time)},
                                         {QStringLiteral("voltage"), three(p.voltage, 2)},
                                         {QStringLiteral("current"), three(p.current, 3)},
                                         {QStringLiteral("angle_u"), three(p.angleU, 2)},
                                         {QStringLiteral("angle_i"), three(p.angleI, 2)}})
                : QJsonValue(QJsonValue::Null);
    return out;
}

}  // namespace orvek::report
