#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/Analysis.h"

// What a report shows, taken from one instrument's load and its analysis: everything the JSON,
// the spreadsheet and the PDF write, so the readings themselves can be let go before anything is
// drawn. The plots come from the 10-minute and 10-second aggregates and from per-column minima and
// maxima of the readings (kPlotColumns of them over the span), never from copies of the readings.
namespace orvek::report {

inline constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// A time with the PC's UTC offset at that moment, as the readings log writes PcTime.
struct Instant {
    std::int64_t utcMs = 0;
    int offsetMinutes = 0;
    std::int64_t localMs() const { return utcMs + std::int64_t{offsetMinutes} * 60'000; }
};

// "2026-12-16T14:30:05.123+03:00", the readings log's PcTime form ("+00:00" for UTC).
QString isoTime(const Instant& t);
// "16.12.2026 14:30:05" in the offset's local time, for the report's reader.
QString localText(const Instant& t, bool seconds = true);
// "16.12.2026"
QString localDate(const Instant& t);

// The readings' minimum, mean and maximum in one column of a plot; count 0: none there.
struct PlotCell {
    float minimum = 0;
    float maximum = 0;
    double sum = 0;
    std::int32_t count = 0;
};

// A quantity's three phases over the span in kPlotColumns columns.
struct PhasePlot {
    std::array<std::vector<PlotCell>, 3> phases;
};

// The phasor diagram's reading: its time, angles (as the decoders give them) and magnitudes.
struct PhasorReading {
    bool found = false;
    Instant time;
    bool tech = false;
    std::array<float, 3> voltage{};
    std::array<float, 3> current{};
    std::array<float, 3> angleU{};
    std::array<float, 3> angleI{};
    std::array<float, 3> angleUI{};
    std::array<float, 3> activePower{};
};

struct ReportOptions {
    analysis::Options analysis;
    // The reading whose phasor diagram is drawn: the last one at or before this (ms UTC);
    // kNoTime: the last of the span.
    std::int64_t at = kNoTime;
};

struct ReportData {
    static constexpr int kPlotColumns = 1000;

    QString device;
    double nominalFrequency = 50;  // Hz, as asked
    QStringList files;             // the readings logs
    QStringList failuresFiles;     // and the failures files beside them
    Instant first;                 // the first and last reading taken
    Instant last;
    std::int64_t readings = 0;
    analysis::Analysis analysis;  // the figures (its aggregates are the 10-minute values)
    std::vector<analysis::RowProblem> problems;  // rows that did not parse, the first of them
    PhasePlot current;                           // A
    PhasePlot power;                             // active power, W
    PhasorReading phasor;

    // The PC's offset in force at `utcMs`: the offset of the first reading at or after it (the last
    // reading's past the end), so a local time reads as the log around it does.
    int offsetAt(std::int64_t utcMs) const;
    Instant instant(std::int64_t utcMs) const { return {utcMs, offsetAt(utcMs)}; }
    // The column of a plot that the time falls in, clamped to the plot.
    int column(std::int64_t utcMs) const;
    std::int64_t columnStart(int column) const;

    // The times and offsets of the offset changes (a move to summer time): kept so that an
    // offset can be found after the readings are gone.
    std::vector<std::pair<std::int64_t, int>> offsets;
};

// The report of `load`'s instrument; `load` itself is left as it was. Throws nothing: a span with
// no reading gives a report with readings = 0.
ReportData buildReport(const analysis::InstrumentLoad& load, const ReportOptions& options);

// One 10-minute interval across the three voltages and the unbalance, which share the ticks; a
// value a series lacks there (no reading carried it) is NaN.
struct IntervalRow {
    std::int64_t start = 0;         // ms UTC
    std::array<double, 4> value{};  // Ua, Ub, Uc in V, u2 in %
    bool flagged = false;           // in any of them
    bool invalid = false;
    std::int32_t readings = 0;  // of phase A's
};
std::vector<IntervalRow> intervalRows(const ReportData& d);

// "dip", "swell", "interruption": the JSON's and the spreadsheet's code of an event's kind.
QString eventCode(analysis::EventKind k);

// What the assessment can and cannot say, in words a client reads, for the first page and the
// spreadsheet; `spacingMs` is the readings' spacing, below which nothing can be seen.
QString indicativeNote(double spacingMs);

// A figure as the report's Russian text writes it: a decimal comma, `decimals` places, "—" for
// none.
QString decimal(double v, int decimals);

// The words of the report for a few of the analysis' values.
QString verdictWord(analysis::Verdict v);
QString criterionTitle(analysis::Criterion c);  // "Напряжение фазы A", …, "Частота"  //
                                                // "соответствует", "не соответствует", "нет данных"
QString eventWord(const analysis::Event& e);  // "провал", "перенапряжение", "прерывание"

}  // namespace orvek::report
