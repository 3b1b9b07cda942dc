/*
 * Turns the program's arguments into a ReportCommandLine: the inputs, the outputs asked for and
 * the analysis options. One option table, built afresh for each use, gives both the usage text and
 * the parser. Parsing goes from single values to combinations: the table's own errors, then
 * numbers and times, then help or version, then the checks that compare options with each other.
 * The first problem found ends it with an answer that carries the message in place of a filled-in
 * result.
 */
#include "report/ReportCommandLine.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace orvek::report {
namespace {

OptionTable reportOptions() {
    // The names added below are the keys that parseReportCommandLine looks up as strings, so a
    // renamed option must change in both places. An option with a third text takes a value; json
    // and progress have none and are read with isSet.
    OptionTable t(
        QStringLiteral("orvek-report"),
        {QStringLiteral("[--out REPORT.pdf] [--xlsx REPORT.xlsx] [--json] [--device N]\n"
                        "[--nominal V] [--frequency HZ] [--from TIME] [--to TIME] [--at TIME]\n"
                        "FILE|DIR..."),
         QStringLiteral("--help | --version")},
        QStringLiteral(
            "An indicative power-quality assessment of an instrument's readings logs, after EN "
            "50160:\nthe supply voltage, frequency and unbalance against their limits, the dips, "
            "swells and\ninterruptions, wiring checks and data quality, as a PDF report, a "
            "spreadsheet or JSON.\nFrom RMS readings about a second apart: no flicker, harmonics "
            "or transients, and no\nIEC 61000-4-30 Class A or S measurement."));
    t.add({QStringLiteral("out"),
           QStringLiteral("write the report, an A4 PDF in Russian, to FILE (replaced only by a "
                          "whole report)"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("xlsx"),
           QStringLiteral("write the same figures to the spreadsheet FILE: the summary, the "
                          "10-minute values, the events and the daily data quality"),
           QStringLiteral("FILE")});
    t.add({QStringLiteral("json"),
           QStringLiteral("print the report as one JSON object on standard output")});
    t.add({QStringLiteral("device"),
           QStringLiteral("the instrument whose readings to take when the inputs hold several "
                          "(its device number, as in the log)"),
           QStringLiteral("N")});
    t.add({QStringLiteral("nominal"),
           QStringLiteral("the nominal phase-to-neutral voltage Un in volts (default 230); "
                          "line-to-line voltages are held to the square root of 3 times it"),
           QStringLiteral("V")});
    t.add({QStringLiteral("frequency"),
           QStringLiteral("the nominal frequency in hertz (default 50)"), QStringLiteral("HZ")});
    t.add({QStringLiteral("from"),
           QStringLiteral("leave out the readings before TIME: an ISO 8601 date-time "
                          "(2026-01-05T14:30, with an offset +03:00 or Z, or without: the PC's "
                          "local time) or a date (its midnight)"),
           QStringLiteral("TIME")});
    t.add({QStringLiteral("to"),
           QStringLiteral("leave out the readings at TIME and after (a date alone: from its "
                          "midnight on)"),
           QStringLiteral("TIME")});
    t.add({QStringLiteral("at"),
           QStringLiteral("draw the phasor diagram of the last reading at or before TIME, not "
                          "of the span's last"),
           QStringLiteral("TIME")});
    t.add({QStringLiteral("progress"),
           QStringLiteral("print a line 'progress PERCENT' on standard output as the work goes "
                          "on (not with --json)")});
    t.addHelp(true);
    t.addVersion();
    t.addArguments(QStringLiteral("FILE|DIR"),
                   QStringLiteral("a readings log (CSV), or a folder: every readings log in it"),
                   QStringLiteral("FILE|DIR..."));
    return t;
}

// Takes plain digits with an optional decimal point, so "-5", "1e3" and "230,5" are refused before
// any conversion. Both limits are allowed values. `out` is already written when the range check
// fails, so a caller must drop it on false.
bool positiveNumber(const QString& text, double lowest, double highest, double& out) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!decimal.match(text).hasMatch()) return false;
    out = text.toDouble();  // the C locale's rules: QString::toDouble never sees the locale
    // A long enough row of digits passes the pattern yet overflows to infinity.
    return std::isfinite(out) && out >= lowest && out <= highest;
}

}  // namespace

QString reportUsageText() {
    return reportOptions().helpText();
}

std::optional<std::int64_t> parseTime(const QString& text, QString& why) {
    // Groups 1 to 3 are the date, 4 to 7 the hour, minute, second and fraction, 8 the offset. The
    // offset sits inside the optional time part, so a date alone cannot carry one.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,3}))?)?"
                       "(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    why.clear();
    const QRegularExpressionMatch m = form.match(text);
    const QString shape = QStringLiteral(
        "'%1' is not an ISO 8601 date or date-time (2026-01-05, 2026-01-05T14:30, "
        "2026-01-05T14:30:00+03:00)");
    if (!m.hasMatch()) {
        why = shape.arg(text);
        return std::nullopt;
    }
    // A group that did not take part is empty and reads as 0, which gives "14:30" its zero
    // seconds.
    const auto number = [&](int group) { return m.captured(group).toInt(); };
    // The pattern checks digits only; QDate refuses a day such as 2026-02-30.
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid()) {
        why = QStringLiteral("'%1' names no day of the calendar").arg(text);
        return std::nullopt;
    }
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        const QString ms = m.captured(7);
        // The fraction is padded on the right, since its digits are tenths first: ".5" is 500 ms
        // and ".25" is 250 ms, not 5 and 25.
        time = QTime(number(4), number(5), number(6),
                     ms.isEmpty() ? 0 : ms.leftJustified(3, u'0').toInt());
        if (!time.isValid()) {
            why = QStringLiteral("'%1' names no time of the day").arg(text);
            return std::nullopt;
        }
    }
    const QString zone = m.captured(8);
    // Without an offset the PC's time zone decides, with the rules it has for that date, not with
    // today's offset.
    if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    int offsetMinutes = 0;
    if (zone != QLatin1String("Z")) {
        // Without the colon "+03:30" and "+0330" are the same text: hours at index 1, minutes at
        // index 3. "+03" is 3 characters long and has no minutes.
        const QString digits = QString(zone).remove(u':');
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) {
            why = QStringLiteral("'%1' has no UTC offset that exists").arg(text);
            return std::nullopt;
        }
        // The sign covers hours and minutes together: "-03:30" is -210.
        offsetMinutes = (hours * 60 + minutes) * (zone.startsWith(u'-') ? -1 : 1);
    }
    // The clock time is first read as if it were UTC, then the offset is taken off: 14:30+03:00
    // becomes 11:30 UTC. "Z" leaves the offset at 0.
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() -
           std::int64_t{offsetMinutes} * 60'000;
}

ReportCommandLine parseReportCommandLine(const QStringList& args) {
    OptionTable t = reportOptions();
    const auto bad = [&t](const QString& why) { return answerOnly<ReportCommandLine>(t.bad(why)); };
    if (!t.parse(args)) return bad(t.error());

    ReportCommandLine c;
    c.inputs = t.arguments();
    c.pdf = t.value(QStringLiteral("out"));
    c.xlsx = t.value(QStringLiteral("xlsx"));
    c.json = t.isSet(QStringLiteral("json"));
    c.progress = t.isSet(QStringLiteral("progress"));
    c.device = t.value(QStringLiteral("device"));
    // A reference into the result, so the values parsed below land in c.options directly.
    analysis::Options& a = c.options.analysis;
    // An option not given leaves the default of analysis::Options as it is.
    if (t.isSet(QStringLiteral("nominal"))) {
        const QString v = t.value(QStringLiteral("nominal"));
        if (!positiveNumber(v, 1, 100'000, a.nominal))
            return bad(QStringLiteral("--nominal needs volts from 1 to 100000, such as 230, not "
                                      "'%1'")
                           .arg(v));
    }
    if (t.isSet(QStringLiteral("frequency"))) {
        const QString v = t.value(QStringLiteral("frequency"));
        if (!positiveNumber(v, 1, 1000, a.frequency))
            return bad(QStringLiteral("--frequency needs hertz from 1 to 1000, such as 50, not "
                                      "'%1'")
                           .arg(v));
    }
    for (const QString& name :
         {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("at")}) {
        if (!t.isSet(name)) continue;
        QString why;
        const std::optional<std::int64_t> ms = parseTime(t.value(name), why);
        // Both texts go in with one arg call, so a "%1" typed by the user and quoted in `why` is
        // not taken for a marker.
        if (!ms) return bad(QStringLiteral("--%1: %2").arg(name, why));
        if (name == QLatin1String("from"))
            a.from = *ms;
        else if (name == QLatin1String("to"))
            a.to = *ms;
        else
            c.options.at = *ms;
    }

    // Asked before the checks below, so that help or version works with no input or output named.
    // A malformed value has already been reported by then, even beside --help.
    if (const CommandLineAnswer answer = t.helpOrVersion(); answer.exit)
        return answerOnly<ReportCommandLine>(answer);

    if (c.inputs.isEmpty()) return bad(QStringLiteral("no readings log given"));
    // --json counts as an output of its own, so it needs no file.
    if (c.pdf.isEmpty() && c.xlsx.isEmpty() && !c.json)
        return bad(QStringLiteral("nothing to make: give --out FILE, --xlsx FILE or --json"));
    // Compared only when both are given. Equal times are refused too: --to leaves out its own
    // moment, so the span would be empty.
    if (t.isSet(QStringLiteral("from")) && t.isSet(QStringLiteral("to")) && a.from >= a.to)
        return bad(QStringLiteral("--from %1 is not before --to %2")
                       .arg(t.value(QStringLiteral("from")), t.value(QStringLiteral("to"))));
    // The JSON must be the one object on standard output, and progress lines would break it up.
    if (c.json && c.progress)
        return bad(QStringLiteral("--progress and --json both want standard output"));
    // Compared as absolute paths, so a relative name and its full form count as one file; neither
    // needs to exist yet.
    if (!c.pdf.isEmpty() && !c.xlsx.isEmpty() &&
        QFileInfo(c.pdf).absoluteFilePath() == QFileInfo(c.xlsx).absoluteFilePath())
        return bad(QStringLiteral("--out and --xlsx name the same file"));
    return c;
}

}  // namespace orvek::report
