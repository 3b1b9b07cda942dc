#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/OptionTable.h"
#include "report/ReportData.h"

namespace orvek::report {

// What orvek-report's arguments ask for; `exit` and the texts when they only answer.
struct ReportCommandLine : CommandLineAnswer {
    QStringList inputs;  // readings logs and folders of them
    QString pdf;         // --out FILE
    QString xlsx;        // --xlsx FILE
    bool json = false;
    bool progress = false;  // --progress: a line per step on standard output
    QString device;         // --device N; empty: the one instrument of the inputs
    ReportOptions options;  // nominal, frequency, span and --at
};

ReportCommandLine parseReportCommandLine(const QStringList& args);
QString reportUsageText();

// An ISO 8601 date-time as --from, --to and --at take it: "2026-01-05T14:30", with seconds and
// milliseconds or without, with an offset ("+03:00", "+0300", "Z") or without (the PC's local
// time then), or a date alone ("2026-01-05", its local midnight). ms UTC, or none with why in
// `why`.
std::optional<std::int64_t> parseTime(const QString& text, QString& why);

}  // namespace orvek::report
