#pragma once

#include <QString>

#include "report/ReportData.h"

// The report's figures as a spreadsheet through libxlsxwriter: every number a number cell and
// every time a date-time cell (the PC's local time of the reading, which is what the log's
// PcTime says), so a spreadsheet in any locale reads them as such. Sheets: "Сводка" (each
// criterion and band, for the whole span and each week), "10 минут" (the 10-minute values),
// "События", "Качество данных" (per day) and "Сведения" (the instrument, the span, the files,
// what the assessment can and cannot say). Each table's header row is frozen.
namespace orvek::report {

// Writes `path` (the temporary file of an OutputFile); empty on success, else why (English).
QString writeXlsx(const ReportData& d, const QString& path);

}  // namespace orvek::report
