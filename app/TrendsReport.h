#pragma once

#include <QString>

#include "app/TrendWindow.h"

namespace orvek {

// The trends window's "Отчёт…": the report of the span it shows, for the recording it holds (a
// recording it opened, or the live readings), written in the window's own process, since the
// readings are in memory already: a PDF, or an XLSX when the name ends in ".xlsx", whole or not
// at all. Empty on success, else why in the user's words.
QString writeTrendsReport(const ReportRequest& request);

}  // namespace orvek
